# cmake -DSOURCE=top -DOUT=dir -P windows_tree.cmake: the text files of the
# Windows zip below OUT, with CR LF line ends: README.txt (the Windows
# operator's, packaging/windows/README.txt), LICENSE.txt and the sample
# robot tree, whose archiver table is the Windows one. Archives are copied
# as they are.
function(windows_text from to)
  file(READ ${from} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${to} "${text}")
endfunction()

file(REMOVE_RECURSE ${OUT})
windows_text(${SOURCE}/packaging/windows/README.txt ${OUT}/README.txt)
windows_text(${SOURCE}/LICENSE ${OUT}/LICENSE.txt)

set(robot ${SOURCE}/examples/robot)
file(GLOB_RECURSE files RELATIVE ${robot} ${robot}/*)
foreach(name ${files})
  if(name MATCHES "(^|/)\\.keep$")
    continue()
  endif()
  get_filename_component(folder ${OUT}/examples/robot/${name} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  if(name MATCHES "\\.([Zz][Ii][Pp]|[Aa][Rr][Jj]|[Ll][Zz][Hh]|[Aa][Rr][Cc])$")
    file(COPY ${robot}/${name} DESTINATION ${folder})
  elseif(name STREQUAL "PLUGINS/LIB/archives.ext")
    windows_text(${SOURCE}/examples/windows/archives.ext ${OUT}/examples/robot/${name})
  else()
    windows_text(${robot}/${name} ${OUT}/examples/robot/${name})
  endif()
endforeach()
file(MAKE_DIRECTORY ${OUT}/examples/robot/HOLD ${OUT}/examples/robot/netmail
     ${OUT}/examples/robot/outbound)
