# cmake -DIN=page -DOUT=page -DVERSION=x.y.z -P manual_page.cmake: the
# manual page with the project's version in place of @PROJECT_VERSION@.
# Only that one word is replaced; the pages are full of @ macros.
file(READ ${IN} text)
string(REPLACE "@PROJECT_VERSION@" "${VERSION}" text "${text}")
file(WRITE ${OUT} "${text}")
