# The folders of src/ are layers, each using only the ones below it:
#
#   platform  <-  text  <-  fido  <-  encode  <-  run      <-  check, main
#                                            <-  receive  <-  join
#
# The run and the receiving side stand apart: quorbel-join never links the
# driver, and a run never holds the decoder.
# quorbel_layer(NAME [BELOW LAYER...] [HOST_FILES]) makes the static library
# quorbel_NAME of src/NAME, linked to the libraries of the layers named
# below it. Its sources, and the unit tests beside them, see the headers of
# src/NAME and of the layers below it and nothing else: their include root
# in the build folder holds links to those folders only, so that including
# a header of a folder above fails to compile.
#
# Every .cpp of the folder belongs to the library except main.cpp (a
# program's, see quorbel_program) and the unit tests (*_test.cpp); with
# HOST_FILES only the *_posix.cpp or *_win32.cpp files of this host. The
# unit tests of each layer are compiled against that layer alone and linked
# into the one program quorbel_unit_tests; a test named *_posix_test.cpp or
# *_win32_test.cpp holds one host's expectations only.
if(WIN32)
  set(QUORBEL_HOST win32)
  set(QUORBEL_OTHER_HOST posix)
else()
  set(QUORBEL_HOST posix)
  set(QUORBEL_OTHER_HOST win32)
endif()

# The include root `root` with a link to src/FOLDER for each folder named,
# and nothing else in it.
function(quorbel_include_root root)
  file(MAKE_DIRECTORY ${root})
  file(GLOB present LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
  foreach(entry IN LISTS present)
    if(NOT entry IN_LIST ARGN)
      file(REMOVE ${root}/${entry})
    endif()
  endforeach()
  foreach(folder IN LISTS ARGN)
    if(NOT IS_SYMLINK ${root}/${folder})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC
           RESULT failed)
      if(failed)
        message(FATAL_ERROR "cannot link ${root}/${folder} to src/${folder}: ${failed}")
      endif()
    endif()
  endforeach()
endfunction()

function(quorbel_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 layer "HOST_FILES" "" "BELOW")
  set(visible ${name})
  foreach(below IN LISTS layer_BELOW)
    get_property(below_visible TARGET quorbel_${below} PROPERTY QUORBEL_VISIBLE_FOLDERS)
    list(APPEND visible ${below_visible})
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set(root ${PROJECT_BINARY_DIR}/include_roots/${name})
  quorbel_include_root(${root} ${visible})

  set(folder ${PROJECT_SOURCE_DIR}/src/${name})
  if(layer_HOST_FILES)
    file(GLOB sources CONFIGURE_DEPENDS ${folder}/*_${QUORBEL_HOST}.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${folder}/*_test.cpp)
  list(REMOVE_ITEM sources ${tests} ${folder}/main.cpp "")
  add_library(quorbel_${name} STATIC ${sources})
  target_include_directories(quorbel_${name} PUBLIC ${root})
  foreach(below IN LISTS layer_BELOW)
    target_link_libraries(quorbel_${name} PUBLIC quorbel_${below})
  endforeach()
  set_property(TARGET quorbel_${name} PROPERTY QUORBEL_VISIBLE_FOLDERS ${visible})

  list(FILTER tests EXCLUDE REGEX "_${QUORBEL_OTHER_HOST}_test\\.cpp$")
  if(QUORBEL_TESTS AND tests)
    add_library(quorbel_${name}_unit_tests OBJECT ${tests})
    quorbel_test_sources(quorbel_${name}_unit_tests GTEST)
    target_link_libraries(quorbel_${name}_unit_tests
        PUBLIC quorbel_${name} quorbel_test_doubles GTest::gtest)
    set_property(GLOBAL APPEND PROPERTY QUORBEL_UNIT_TEST_LIBRARIES quorbel_${name}_unit_tests)
  endif()
endfunction()
