# Install rules: the program, its manual pages and completion scripts, and its
# documentation. The pages and scripts are generated from the built program at
# every build that relinks it, so they always describe the commands it has.
include(GNUInstallDirs)

set(TARN_DOCS_DIR ${CMAKE_BINARY_DIR}/docs)
set(tarn_completions
  ${TARN_DOCS_DIR}/completions/tarn ${TARN_DOCS_DIR}/completions/_tarn
  ${TARN_DOCS_DIR}/completions/tarn.fish)
add_custom_command(
  OUTPUT ${TARN_DOCS_DIR}/man.stamp ${tarn_completions}
  COMMAND ${CMAKE_COMMAND} -DTARN=$<TARGET_FILE:tarn> -DOUT=${TARN_DOCS_DIR}
          -P ${CMAKE_CURRENT_LIST_DIR}/GenerateDocs.cmake
  DEPENDS tarn ${CMAKE_CURRENT_LIST_DIR}/GenerateDocs.cmake
  COMMENT "Generating the manual pages and completion scripts"
  VERBATIM)
add_custom_target(tarn_docs ALL DEPENDS ${TARN_DOCS_DIR}/man.stamp)

install(TARGETS tarn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${TARN_DOCS_DIR}/man/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${TARN_DOCS_DIR}/completions/tarn
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# Debian's folder for zsh functions that packages ship; also on the fpath of
# zsh builds that only know site-functions.
install(FILES ${TARN_DOCS_DIR}/completions/_tarn
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${TARN_DOCS_DIR}/completions/tarn.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
