# What an installation holds beside the programs, and the packages made of
# it: on POSIX hosts the Debian package, on Windows the zip. Both carry the
# licence, the README and the sample robot tree.

set(QUORBEL_VENDOR "Quorbel developers")
set(QUORBEL_CONTACT "${QUORBEL_VENDOR} <${QUORBEL_MAINTAINER_MAIL}>")
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE QUORBEL_COPYRIGHT REGEX "^Copyright \\(c\\) ")
string(REGEX REPLACE "^Copyright \\(c\\) " "" QUORBEL_COPYRIGHT "${QUORBEL_COPYRIGHT}")

set(CPACK_PACKAGE_NAME quorbel)
set(CPACK_PACKAGE_VENDOR "${QUORBEL_VENDOR}")
set(CPACK_PACKAGE_CONTACT "${QUORBEL_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "FidoNet file robot and plug-in that send library files as UUencoded netmail")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_INSTALL_DIRECTORY quorbel)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # The zip: the Windows README, the licence and the sample tree as Windows
  # text (CR LF); the sample's archiver table names the Windows archivers.
  set(tree ${PROJECT_BINARY_DIR}/windows)
  file(GLOB_RECURSE sample CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*)
  add_custom_command(
      OUTPUT ${tree}/README.txt ${tree}/LICENSE.txt ${tree}/examples/robot/queue.dat
      COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DOUT=${tree}
              -P ${PROJECT_SOURCE_DIR}/cmake/windows_tree.cmake
      DEPENDS ${sample} ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt
              ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/cmake/windows_tree.cmake
      COMMENT "Windows text files of the zip"
      VERBATIM)
  add_custom_target(windows_text_files ALL
      DEPENDS ${tree}/README.txt ${tree}/LICENSE.txt ${tree}/examples/robot/queue.dat)
  install(FILES ${tree}/README.txt ${tree}/LICENSE.txt DESTINATION .)
  install(DIRECTORY ${tree}/examples/ DESTINATION examples)

  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME win32)
  else()
    set(CPACK_SYSTEM_NAME win64)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME quorbel-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  install(FILES README.md DESTINATION ${QUORBEL_INSTALL_DOCDIR})
  install(DIRECTORY examples/robot DESTINATION ${QUORBEL_INSTALL_DOCDIR}/examples
          PATTERN ".keep" EXCLUDE)
  # What runs the robot after every toss: a systemd timer and its service,
  # a cron line and binkd's hook.
  install(DIRECTORY examples/systemd examples/cron DESTINATION ${QUORBEL_INSTALL_DOCDIR}/examples)

  # Debian's own files: the copyright file in the machine-readable format,
  # the licence text taken from LICENSE, and the compressed changelog.
  set(debian ${PROJECT_BINARY_DIR}/debian)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" licence "${licence}")
  string(REGEX REPLACE "\n+$" "" licence "${licence}")
  string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
  string(REGEX REPLACE "\n" "\n " licence "${licence}")
  file(WRITE ${debian}/copyright
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: Quorbel\n"
       "Upstream-Contact: ${QUORBEL_CONTACT}\n"
       "\n"
       "Files: *\n"
       "Copyright: ${QUORBEL_COPYRIGHT}\n"
       "License: Expat\n"
       "\n"
       "License: Expat\n"
       " ${licence}\n")
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(QUORBEL_DEBIAN_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${debian}/changelog @ONLY)
  add_custom_command(
      OUTPUT ${debian}/changelog.Debian.gz
      COMMAND sh -c "${QUORBEL_GZIP} -9n -c \"$1\" > \"$2\"" sh ${debian}/changelog
              ${debian}/changelog.Debian.gz
      DEPENDS ${debian}/changelog
      VERBATIM)
  add_custom_target(debian_changelog ALL DEPENDS ${debian}/changelog.Debian.gz)
  install(FILES ${debian}/copyright ${debian}/changelog.Debian.gz
          DESTINATION ${QUORBEL_INSTALL_DOCDIR})
  # What lintian is to accept, each with its reason.
  install(FILES packaging/debian/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME quorbel)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORBEL_CONTACT}")
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The archivers that the catalogue's archives need; a library of ZIP
  # files needs only unzip. The requester decodes with uudeview or uudecode.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS
      "unzip, arj, lhasa | jlha-utils, arc, binkd, crashmail, uudeview | sharutils")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "A FidoNet mail robot starts quorbel once for every library request. It looks
the requested key up in its catalogue, has a real archiver (unzip, arj, lha,
arc) extract the file, UUencodes it, cuts the text into numbered sections and
sends each section to the requester as a netmail message: a stored .msg or a
type-2+ .pkt in the robot's hold directory, with a line for every message in
the robot's queue.dat.

quorbel-robot is the robot: after each toss it reads the requests that
arrived by netmail (a *.msg folder or a JAM base), starts the plug-in of
each library asked for, replies, and routes everything into the mailer's
Binkley-style outbound (binkd's).

quorbel-check shows how a run reads a plug-in folder and warns of everything
that would silently misbehave; quorbel-join puts the requester's file back
together. A sample robot tree with a commented robot.cfg, a systemd timer
and a cron line are in /usr/share/doc/quorbel/examples.")
endif()

include(CPack)
