# The program's path as one argument of a desktop entry's Exec key. It is quoted only when it holds
# one of the characters the Desktop Entry rules reserve (a plain path stays bare, as the simplest
# readers of Exec, such as xdg-open's generic mode, take the first word as it stands). Inside the
# quotes a backslash, double quote, backquote or dollar sign is escaped with a backslash, and the
# string escaping of the file doubles every backslash again; a percent sign is doubled either way.
# Included at configure time (the build tree's entry) and by the install script (the installed
# entries, written with the prefix the install really uses).
function(brelt_desktop_exec_argument out path)
  set(reserved " \t\n\"'\\\\><~|&;$*?#()`")
  set(quote FALSE)
  string(LENGTH "${reserved}" count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(SUBSTRING "${reserved}" ${i} 1 character)
    string(FIND "${path}" "${character}" at)
    if(NOT at EQUAL -1)
      set(quote TRUE)
    endif()
  endforeach()
  string(REPLACE "%" "%%" bare "${path}")
  if(NOT quote)
    set(${out} "${bare}" PARENT_SCOPE)
    return()
  endif()
  string(REPLACE "\\" "\\\\\\\\" path "${path}")
  string(REPLACE "\"" "\\\\\"" path "${path}")
  string(REPLACE "`" "\\\\`" path "${path}")
  string(REPLACE "$" "\\\\$" path "${path}")
  string(REPLACE "%" "%%" path "${path}")
  set(${out} "\"${path}\"" PARENT_SCOPE)
endfunction()
