# The Debian package (cpack -G DEB; ./dev package makes it from a Release
# build): the installed files under /usr, Depends worked out from the binary.
set(TARN_PACKAGE_MAINTAINER "tarn developers <tarn@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarn)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client of the Tarnelle AI agent platform")
set(CPACK_PACKAGE_DESCRIPTION [[
tarn talks to a Tarnelle platform over its HTTP and JSON interface. It
lists, inspects, creates, deletes, restarts and audits workspaces, lists
and inspects agents and sends them one-shot messages, checks the
platform's health, runs a platform-wide audit, and manages its own small
configuration file. It prints aligned tables or JSON.

The package holds the program, a manual page for every command, and
completion scripts for bash, zsh and fish.]])
set(CPACK_PACKAGE_CONTACT ${TARN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries the program opens when first needed (libjq, libyaml, libedit, libtinfo) are not
# linked, so shlibdeps cannot see them: their packages are named here, as the
# package database says which package holds each.
foreach(soname IN ITEMS ${jq_SONAME} ${TARN_YAML_SONAME} ${TARN_EDIT_SONAME} ${TARN_TINFO_SONAME})
  execute_process(COMMAND dpkg-query -S "*/${soname}" OUTPUT_VARIABLE owners RESULT_VARIABLE unknown ERROR_QUIET)
  if(unknown EQUAL 0 AND owners MATCHES "^([^:,\n]+)")
    list(APPEND opened_packages ${CMAKE_MATCH_1})
  endif()
endforeach()
list(REMOVE_DUPLICATES opened_packages)
list(JOIN opened_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# The version is the one the build wrote (it can change without CMake running
# again), read when cpack runs; the pre-build script adds the files Debian asks
# of every package and compresses the manual pages.
set(CPACK_TARN_VERSION_FILE ${TARN_VERSION_FILE})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackTarn.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianFiles.cmake)
include(CPack)
