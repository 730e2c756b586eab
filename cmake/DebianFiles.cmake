# Run by cpack on the staged tree before it is packed (CPACK_PRE_BUILD_SCRIPTS):
# compresses the manual pages and adds the copyright file and the changelog
# that Debian asks of every package (a native one: its version has no Debian
# revision).
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})

file(GLOB pages ${root}/share/man/man1/*.1)
foreach(page ${pages})
  execute_process(COMMAND gzip -9n ${page} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${page} failed")
  endif()
endforeach()

string(TIMESTAMP year "%Y" UTC)
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${doc}/copyright
"${CPACK_PACKAGE_NAME}

Copyright ${year} the ${CPACK_PACKAGE_NAME} developers.

The sources carry no licence statement; ask the maintainer,
${CPACK_PACKAGE_CONTACT}, before redistributing them.
")

file(WRITE ${doc}/changelog
"${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * Built from the ${CPACK_PACKAGE_NAME} sources at version ${CPACK_PACKAGE_VERSION}.

 -- ${CPACK_PACKAGE_CONTACT}  ${date}
")
execute_process(COMMAND gzip -9nf ${doc}/changelog RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip changelog failed")
endif()
