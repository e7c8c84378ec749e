# Checking builds. MARKVIEW_SANITIZE builds everything with AddressSanitizer
# and UndefinedBehaviorSanitizer; any report ends the process with an error.
# MARKVIEW_FUZZ (clang only) adds libFuzzer's coverage to the libraries and
# builds the fuzz targets of tests/fuzz/ with the sanitizers on.
option(MARKVIEW_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(MARKVIEW_FUZZ "Build the libFuzzer targets (clang)" OFF)

if(MARKVIEW_SANITIZE OR MARKVIEW_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(MARKVIEW_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "MARKVIEW_FUZZ needs clang++ (-DCMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
