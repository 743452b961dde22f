# Packs one FMU archive: model description at the root, the Linux binary,
# the Windows binaries when a cross build made them, the documentation.
#
#   cmake -DVERSION=2|3 -DIDENTIFIER=... -DMODEL_DESCRIPTION=... -DDOCUMENTATION=...
#         -DLINUX_BINARY=... -DCROSS_DIRS="a;b" -DSTAGE=... -DOUTPUT=... -P package_fmu.cmake
cmake_minimum_required(VERSION 3.20)
if(VERSION EQUAL 2)
  set(linux_folder linux64)
  set(win64_folder win64)
  set(win32_folder win32)
else()
  set(linux_folder x86_64-linux)
  set(win64_folder x86_64-windows)
  set(win32_folder x86-windows)
endif()

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/binaries/${linux_folder} ${STAGE}/documentation)
file(COPY_FILE ${MODEL_DESCRIPTION} ${STAGE}/modelDescription.xml)
file(COPY_FILE ${DOCUMENTATION} ${STAGE}/documentation/index.html)
file(COPY_FILE ${LINUX_BINARY} ${STAGE}/binaries/${linux_folder}/${IDENTIFIER}.so)

# The GUID / instantiation token the binaries must carry: a binary built
# from other sources would refuse this model description.
file(READ ${MODEL_DESCRIPTION} description)
string(REGEX MATCH "(guid|instantiationToken)=\"([^\"]+)\"" ignored "${description}")
set(token "${CMAKE_MATCH_2}")
function(carries_token binary result)
  file(STRINGS ${binary} found REGEX "{[0-9a-f-]+}")
  string(FIND "${found}" "${token}" at)
  if(at GREATER -1)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

# win/build-dlls.sh leaves <dir>/<win64|win32>/fmi<VERSION>/<IDENTIFIER>.dll.
set(windows "")
foreach(dir IN LISTS CROSS_DIRS)
  set(dll64 ${dir}/win64/fmi${VERSION}/${IDENTIFIER}.dll)
  set(dll32 ${dir}/win32/fmi${VERSION}/${IDENTIFIER}.dll)
  if(NOT EXISTS ${dll64} OR NOT EXISTS ${dll32})
    continue()
  endif()
  carries_token(${dll64} current64)
  carries_token(${dll32} current32)
  if(NOT current64 OR NOT current32)
    message(STATUS "${dir}: Windows binaries built from other sources, not packed "
                   "(run win/build-dlls.sh again)")
    continue()
  endif()
  file(MAKE_DIRECTORY ${STAGE}/binaries/${win64_folder} ${STAGE}/binaries/${win32_folder})
  file(COPY_FILE ${dll64} ${STAGE}/binaries/${win64_folder}/${IDENTIFIER}.dll)
  file(COPY_FILE ${dll32} ${STAGE}/binaries/${win32_folder}/${IDENTIFIER}.dll)
  set(windows " with the Windows binaries of ${dir}")
  break()
endforeach()
if(windows STREQUAL "")
  set(windows " (Linux binary only: no cross build found; run win/build-dlls.sh)")
endif()

get_filename_component(output_folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${output_folder})
file(REMOVE ${OUTPUT})
# Fixed time stamps: the same inputs give the same archive.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf ${OUTPUT} --format=zip "--mtime=2000-01-01 00:00:00Z"
          modelDescription.xml binaries documentation
  WORKING_DIRECTORY ${STAGE}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot write ${OUTPUT}")
endif()
message(STATUS "${OUTPUT}${windows}")
