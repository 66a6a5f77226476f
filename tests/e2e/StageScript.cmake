# cmake -DSCRIPT=<SetupScript.xml> [-DSTRINGS=<file>] [-DVERSION=<a.b.c.d>] -P StageScript.cmake
# Edits a staged setup script in place: STRINGS replaces its "<CustomString/>" line by the file's
# text, VERSION rewrites its SetupInfo Version. Fails when the script lacks what is to be replaced.
file(READ ${SCRIPT} text)
if(DEFINED STRINGS)
  file(READ ${STRINGS} strings)
  string(FIND "${text}" "  <CustomString/>\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "${SCRIPT} has no <CustomString/> line")
  endif()
  string(REPLACE "  <CustomString/>\n" "${strings}" text "${text}")
endif()
if(DEFINED VERSION)
  if(NOT text MATCHES "<Version>[^<]*</Version>")
    message(FATAL_ERROR "${SCRIPT} has no Version element")
  endif()
  string(REGEX REPLACE "<Version>[^<]*</Version>" "<Version>${VERSION}</Version>" text "${text}")
endif()
file(WRITE ${SCRIPT} "${text}")
