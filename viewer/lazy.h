// Libraries that only some formats need are loaded when such a file comes.
// Loaded with the program, libheif, libtiff and LibRaw, with the codecs and
// compressors they pull in, took more processor time than most of a small
// picture's drawing; a JPEG, PNG, GIF or WebP now never pays for them.
#pragma once

#include <dlfcn.h>

namespace viewer {

// The library of that file name (its soname), loaded once for the process:
// its handle, or nullptr with the loader's reason in why.
void *load_library(const char *soname, const char *&why);

// fn set to the function name of lib; ok cleared when there is none.
template <class F>
void bind(void *lib, const char *name, F *&fn, bool &ok)
{
    fn = reinterpret_cast<F *>(dlsym(lib, name));
    ok = ok && fn;
}

}  // namespace viewer
