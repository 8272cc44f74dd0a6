# Installs the desktop data alone into a fresh prefix and checks it as software centres read it: the
# metainfo file valid, and beside it the desktop entry it names. Run with -DBUILD=<build folder>
# -DPREFIX=<scratch folder>; it needs no network.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --component desktop_data --prefix "${PREFIX}"
  RESULT_VARIABLE installed)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "the desktop data could not be installed")
endif()
file(GLOB metainfo "${PREFIX}/share/metainfo/*.metainfo.xml")
if(NOT metainfo)
  message(FATAL_ERROR "no metainfo file was installed under ${PREFIX}/share/metainfo")
endif()
execute_process(COMMAND appstreamcli validate --no-net ${metainfo} RESULT_VARIABLE valid)
execute_process(COMMAND appstreamcli validate-tree --no-net "${PREFIX}" RESULT_VARIABLE tree_valid)
if(NOT valid EQUAL 0 OR NOT tree_valid EQUAL 0)
  message(FATAL_ERROR "the installed metainfo is not valid")
endif()
