# quorbel_program(NAME LINK LIBRARY... SOURCES SOURCE...): one program of
# the project. It is built on the layers named, installed, and its manual
# page docs/NAME.1 is made from the source with the project's version:
# compressed for the POSIX install (and so for the Debian package), as
# plain text with CR LF line ends for the Windows zips. The names land in
# QUORBEL_PROGRAMS, which the packaging and its checks read.
find_program(QUORBEL_GZIP gzip REQUIRED)
if(WIN32)
  find_program(QUORBEL_GROFF groff REQUIRED)
endif()

function(quorbel_program name)
  cmake_parse_arguments(PARSE_ARGV 1 program "" "" "LINK;SOURCES")
  add_executable(${name} ${program_SOURCES})
  target_link_libraries(${name} PRIVATE ${program_LINK})
  target_include_directories(${name} PRIVATE ${PROJECT_BINARY_DIR}/generated)
  # The robot starts the plug-in for every request, and most requests are
  # small: loading and relocating the shared C++ library took a tenth of
  # such a run. The programs carry their C++ run-time instead (not under a
  # sanitizer, which brings its own).
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT QUORBEL_FUZZ
     AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION ${QUORBEL_INSTALL_BINDIR})
  set_property(GLOBAL APPEND PROPERTY QUORBEL_PROGRAMS ${name})

  set(source ${PROJECT_SOURCE_DIR}/docs/${name}.1)
  set(page ${PROJECT_BINARY_DIR}/man/${name}.1)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "${name} has no manual page ${source}")
  endif()
  add_custom_command(
      OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -DIN=${source} -DOUT=${page} -DVERSION=${PROJECT_VERSION}
              -P ${PROJECT_SOURCE_DIR}/cmake/manual_page.cmake
      DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/manual_page.cmake
      COMMENT "Manual page ${name}.1"
      VERBATIM)
  if(WIN32)
    # What Notepad shows: no overstriking, no colour, CR LF.
    set(shipped ${PROJECT_BINARY_DIR}/man/${name}.txt)
    add_custom_command(
        OUTPUT ${shipped}
        COMMAND sh -c "${QUORBEL_GROFF} -man -Tascii -P-cbou \"$1\" | sed 's/$/\\r/' > \"$2\""
                sh ${page} ${shipped}
        DEPENDS ${page}
        VERBATIM)
  else()
    set(shipped ${page}.gz)
    add_custom_command(
        OUTPUT ${shipped}
        COMMAND sh -c "${QUORBEL_GZIP} -9n -c \"$1\" > \"$2\"" sh ${page} ${shipped}
        DEPENDS ${page}
        VERBATIM)
  endif()
  add_custom_target(${name}_manual_page ALL DEPENDS ${page} ${shipped})
  install(FILES ${shipped} DESTINATION ${QUORBEL_INSTALL_MANDIR})
endfunction()

# programs.txt in the build folder names every program, the version and
# the built file, one program a line ("quorbel-check 1.0.0 /.../quorbel-check"),
# for the scripts that check what an installation holds. It is written once
# every folder has been read.
function(quorbel_write_program_list)
  get_property(programs GLOBAL PROPERTY QUORBEL_PROGRAMS)
  set(list "")
  foreach(program ${programs})
    string(APPEND list "${program} ${PROJECT_VERSION} $<TARGET_FILE:${program}>\n")
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/programs.txt CONTENT "${list}")
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL quorbel_write_program_list)
