# A text as a list of its lines, for the README runner (ReadmeRuns.cmake).
#
# A CMake list splits at ";" unless a backslash escapes it, and brackets
# keep what they enclose together; Markdown and program output hold all
# four characters. While a text is handled as a list, each of them is
# replaced by a control character that stands in for it:
#
# text_lines(<text> <out>)
#   Sets <out> to the lines of <text> as a list, one element a line (an
#   empty line too), with the four characters replaced. A text that
#   already holds one of the stand-ins stops the configuration.
#
# text_hide(<text> <out>) and text_show(<text> <out>)
#   Replace the four characters by their stand-ins, and back.

string(ASCII 1 _text_semicolon)
string(ASCII 2 _text_open)
string(ASCII 3 _text_close)
string(ASCII 4 _text_backslash)

function(text_hide text out)
  # The backslash first: it would escape the stand-in's neighbours.
  string(REPLACE "\\" "${_text_backslash}" text "${text}")
  string(REPLACE ";" "${_text_semicolon}" text "${text}")
  string(REPLACE "[" "${_text_open}" text "${text}")
  string(REPLACE "]" "${_text_close}" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(text_show text out)
  string(REPLACE "${_text_semicolon}" ";" text "${text}")
  string(REPLACE "${_text_open}" "[" text "${text}")
  string(REPLACE "${_text_close}" "]" text "${text}")
  string(REPLACE "${_text_backslash}" "\\" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(text_lines text out)
  if(text MATCHES "[${_text_semicolon}${_text_open}${_text_close}${_text_backslash}]")
    message(FATAL_ERROR "The text holds a control character (ASCII 1 to 4), "
      "which cannot be told apart from the stand-ins used while it is split.")
  endif()
  text_hide("${text}" text)
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
