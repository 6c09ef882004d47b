# cmake -DIN=page -DOUT=page -DVERSION=x.y.z -P manual_page.cmake: the
# manual page with the project's version after "Quorbel" in its .TH line,
# whose footer then names it. The source page names no version, so that it
# reads as it stands (man -l docs/quorbel.1).
file(READ ${IN} text)
string(REGEX MATCH "^\\.TH [^\n]* \"Quorbel\"" title "${text}")
if(title STREQUAL "")
  message(FATAL_ERROR "${IN}: its first line is no .TH line with the source \"Quorbel\"")
endif()
string(LENGTH "${title}" length)
string(SUBSTRING "${text}" ${length} -1 rest)
string(REGEX REPLACE "\"Quorbel\"$" "\"Quorbel ${VERSION}\"" title "${title}")
file(WRITE ${OUT} "${title}${rest}")
