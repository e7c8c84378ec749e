# Read by cpack as it makes the package, once the programs are built (see
# package.cmake, which names them in markview_programs): the maintainer the
# packager named, and the dependencies.
if(NOT "$ENV{MARKVIEW_MAINTAINER}" STREQUAL "")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "$ENV{MARKVIEW_MAINTAINER}")
endif()

# dpkg-shlibdeps runs beside a debian/control, whatever that holds.
list(GET markview_programs 0 markview_work)
get_filename_component(markview_work "${markview_work}" DIRECTORY)
set(markview_work "${markview_work}/shlibdeps")
file(MAKE_DIRECTORY "${markview_work}/debian")
file(TOUCH "${markview_work}/debian/control")
execute_process(COMMAND dpkg-shlibdeps -O ${markview_programs}
                WORKING_DIRECTORY "${markview_work}"
                OUTPUT_VARIABLE markview_found ERROR_VARIABLE markview_why RESULT_VARIABLE markview_status)
if(NOT markview_status EQUAL 0 OR NOT markview_found MATCHES "shlibs:Depends=")
  message(FATAL_ERROR "dpkg-shlibdeps could not name the dependencies:\n${markview_why}")
endif()
string(REGEX REPLACE "^.*shlibs:Depends=([^\n]*).*$" "\\1" CPACK_DEBIAN_PACKAGE_DEPENDS "${markview_found}")
