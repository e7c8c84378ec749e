// Linked against the libraries vpic.exe loads when a file of theirs comes
// (viewer/lazy.h), and never run: dpkg-shlibdeps reads it to learn their
// packages. Each library's first calls of its decoder are named, so that the
// versions asked for are at least those the calls need.
#include <dav1d/dav1d.h>
#include <libde265/de265.h>
#include <libheif/heif.h>
#include <libraw/libraw.h>
#include <tiffio.h>

int main(int argc, char **)
{
    if (argc > 0)
        return 0;
    heif_context_free(heif_context_alloc());
    de265_free_decoder(de265_new_decoder());
    Dav1dSettings settings;
    dav1d_default_settings(&settings);
    Dav1dContext *av1 = nullptr;
    if (dav1d_open(&av1, &settings) == 0)
        dav1d_close(&av1);
    TIFFClose(TIFFClientOpen(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr));
    libraw_close(libraw_init(0));
    return 0;
}
