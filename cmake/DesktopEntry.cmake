# The program's path as one quoted argument of a desktop entry's Exec key: inside the quotes a
# backslash, double quote, backquote or dollar sign is escaped with a backslash, and the string
# escaping of the file doubles every backslash again; a percent sign is doubled.
# Included at configure time (the build tree's entry) and by the install script (the installed
# entries, written with the prefix the install really uses).
function(brelt_desktop_exec_argument out path)
  string(REPLACE "\\" "\\\\\\\\" path "${path}")
  string(REPLACE "\"" "\\\\\"" path "${path}")
  string(REPLACE "`" "\\\\`" path "${path}")
  string(REPLACE "$" "\\\\$" path "${path}")
  string(REPLACE "%" "%%" path "${path}")
  set(${out} "\"${path}\"" PARENT_SCOPE)
endfunction()
