# Fails unless the functions QtTest finds in the desktop test file FILE of
# PROGRAM are those LISTED (comma-separated): a function the CTest entries
# do not name would never run.
execute_process(COMMAND ${PROGRAM} ${FILE} -functions OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ${FILE} -functions: ${rc}")
endif()
string(REGEX REPLACE "\\(\\)" "" out "${out}")
string(STRIP "${out}" out)
string(REPLACE "\n" ";" found "${out}")
string(REPLACE "," ";" listed "${LISTED}")
list(SORT found)
list(SORT listed)
if(NOT found STREQUAL listed)
  message(FATAL_ERROR "${FILE}: the functions are ${found}; the CTest entries name ${listed}")
endif()
