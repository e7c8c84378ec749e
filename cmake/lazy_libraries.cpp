// Linked against the libraries vpic.exe loads when a file of theirs comes
// (viewer/lazy.h), and never run: dpkg-shlibdeps reads it to learn their
// packages. Each library's first call of its decoder is named, so that the
// versions asked for are at least those that call needs.
#include <libheif/heif.h>
#include <libraw/libraw.h>
#include <tiffio.h>

int main(int argc, char **)
{
    if (argc > 0)
        return 0;
    heif_context_free(heif_context_alloc());
    TIFFClose(TIFFClientOpen(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr));
    libraw_close(libraw_init(0));
    return 0;
}
