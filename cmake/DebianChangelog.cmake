# debian_changelog(<markdown> <output> <package> <version> <signature> <epoch-var>)
#
# Writes the Markdown changelog <markdown> (CHANGELOG.md) to <output> as
# the Debian changelog of <package>, and sets <epoch-var> to the time of
# its newest entry, in seconds since 1970: the timestamp of every file in
# the package. CPackSettings.cmake calls it when cpack runs; nothing else
# reads CHANGELOG.md.
#
# An entry is a second-level heading "## <version> - <YYYY-MM-DD>" and the
# text under it, up to the next such heading or the end; the newest entry
# comes first and must be for <version>. What stands above the first entry
# (the title, an introduction) is left out. Each entry becomes
#
#   <package> (<version>) unstable; urgency=medium
#
#     <its text, each line indented by two, "- " bullets made "* ">
#
#    -- <signature>  <its date, such as Sat, 12 Dec 2026 00:00:00 +0000>
#
# Debian wants each entry later than the one below it: the entries of one
# day are timed by their order, the oldest at midnight UTC and each newer
# one a second after the one below it.
#
# The text is copied as it stands: nothing in it is expanded, and a line
# in a fenced code block (``` or ~~~) is never a heading, never a bullet.
# What a Markdown reader could take otherwise stops the conversion, naming
# its line, rather than garble the text in silence: any other second-level
# heading, a heading underlined with hyphens, a code block left open, a
# line of a code block less indented than its fence (in a list item, that
# line would end the block), a date that does not exist or lies before the
# date of an entry below it, an entry without text.

# _changelog_epoch(<out> <year> <month> <day>): seconds from 1970-01-01 to
# that day's midnight UTC (days from the civil date, March-based years).
function(_changelog_epoch out year month day)
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 9")
  else()
    math(EXPR month "${month} - 3")
  endif()
  math(EXPR days "${year} * 365 + ${year} / 4 - ${year} / 100 + ${year} / 400
                  + (153 * ${month} + 2) / 5 + ${day} - 1 - 719468")
  math(EXPR seconds "${days} * 86400")
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()

function(debian_changelog markdown output package version signature epoch_var)
  cmake_path(GET markdown FILENAME document)
  if(NOT EXISTS "${markdown}")
    message(FATAL_ERROR "${markdown} does not exist: the package's changelog is made from it.")
  endif()
  file(READ "${markdown}" text)
  if(NOT text MATCHES "\n$")
    string(APPEND text "\n")
  endif()

  set(weekdays Thu Fri Sat Sun Mon Tue Wed)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(month_days 31 28 31 30 31 30 31 31 30 31 30 31)

  # Entry n, from 1 for the newest, has its version in _version_<n>, its
  # date as the seconds at midnight in _midnight_<n> and as text in
  # _date_<n>, and its text, converted, in _text_<n>.
  set(entries 0)
  set(body "")           # the text of entry <entries>, being read
  set(fence "")          # the fence of the open code block, or ""
  set(previous_text FALSE) # whether the line before was text, outside code
  set(number 0)

  # Ends the entry being read, keeping its text.
  macro(_changelog_end_entry)
    if(entries GREATER 0)
      string(REGEX REPLACE "^\n+" "" body "${body}")
      string(REGEX REPLACE "\n+$" "" body "${body}")
      if(body STREQUAL "")
        message(FATAL_ERROR "${document}:${entry_line}: the entry for "
          "${_version_${entries}} has no text.")
      endif()
      set(_text_${entries} "${body}")
    endif()
  endmacro()

  while(NOT text STREQUAL "")
    string(FIND "${text}" "\n" end)
    string(SUBSTRING "${text}" 0 ${end} line)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${text}" ${end} -1 text)
    math(EXPR number "${number} + 1")
    set(indent 0)
    if(line MATCHES "^( +)")
      string(LENGTH "${CMAKE_MATCH_1}" indent)
    endif()
    set(kept "${line}")

    set(text_line FALSE)
    if(NOT fence STREQUAL "")
      # In a code block: only its closing fence, of the same character and
      # at least as long, ends it.
      set(closing "")
      if(line MATCHES "^ *(`+|~+)[ \t]*$")
        set(closing "${CMAKE_MATCH_1}")
      endif()
      if(closing MATCHES "^${fence}")
        set(fence "")
      elseif(indent LESS fence_indent AND line MATCHES "[^ \t]")
        message(FATAL_ERROR "${document}:${number}: this line is less indented than the "
          "fence on line ${fence_line} that opens its code block; in a list item it would "
          "end the block. Indent it as the fence, or put the block outside the list.")
      endif()
    elseif(line MATCHES "^ *(```+|~~~+)(.*)$")
      # A fence opens a code block; after backticks, though, an info string
      # with a backtick makes the line inline code.
      set(fence "${CMAKE_MATCH_1}")
      set(info "${CMAKE_MATCH_2}")
      if(fence MATCHES "^`" AND info MATCHES "`")
        set(fence "")
        set(text_line TRUE)
      else()
        set(fence_line ${number})
        set(fence_indent ${indent})
      endif()
    elseif(line MATCHES "^## ([0-9][0-9A-Za-z.+~]*) - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
      set(year "${CMAKE_MATCH_2}")
      set(month_text "${CMAKE_MATCH_3}")
      set(day_text "${CMAKE_MATCH_4}")
      set(heading_version "${CMAKE_MATCH_1}")
      math(EXPR month "${month_text}")
      math(EXPR day "${day_text}")
      set(last 0)
      if(month GREATER_EQUAL 1 AND month LESS_EQUAL 12)
        math(EXPR index "${month} - 1")
        list(GET month_days ${index} last)
        math(EXPR by4 "${year} % 4")
        math(EXPR by100 "${year} % 100")
        math(EXPR by400 "${year} % 400")
        if(month EQUAL 2 AND (by4 EQUAL 0 AND NOT by100 EQUAL 0 OR by400 EQUAL 0))
          set(last 29)
        endif()
      endif()
      if(day LESS 1 OR day GREATER last)
        message(FATAL_ERROR "${document}:${number}: ${year}-${month_text}-${day_text} is not a date.")
      endif()
      if(entries EQUAL 0 AND NOT heading_version STREQUAL version)
        message(FATAL_ERROR "${document}:${number}: the newest entry is for ${heading_version}, "
          "but the version is ${version}: add an entry for ${version} above it.")
      endif()
      _changelog_epoch(seconds ${year} ${month} ${day})
      if(entries GREATER 0 AND seconds GREATER _midnight_${entries})
        message(FATAL_ERROR "${document}:${number}: the entry for ${heading_version} is dated "
          "after the entry above it, for ${_version_${entries}}: the newest comes first.")
      endif()

      _changelog_end_entry()
      math(EXPR entries "${entries} + 1")
      math(EXPR weekday "${seconds} / 86400 % 7")
      list(GET weekdays ${weekday} weekday)
      math(EXPR index "${month} - 1")
      list(GET months ${index} month_name)
      set(entry_line ${number})
      set(_version_${entries} "${heading_version}")
      set(_midnight_${entries} ${seconds})
      set(_date_${entries} "${weekday}, ${day_text} ${month_name} ${year}")
      set(body "")
      set(previous_text FALSE)
      continue()
    elseif(line MATCHES "^ ? ? ?##([ \t]|$)")
      message(FATAL_ERROR "${document}:${number}: a second-level heading must begin an entry, "
        "as \"## <version> - <YYYY-MM-DD>\" does.")
    elseif(line MATCHES "^ ? ? ?-+[ \t]*$" AND previous_text)
      message(FATAL_ERROR "${document}:${number}: hyphens under a line of text make it a "
        "heading; put a blank line between them, or write the heading as \"## \".")
    elseif(line MATCHES "^- ")
      string(REGEX REPLACE "^- " "* " kept "${line}")
      set(text_line TRUE)
    elseif(line MATCHES "[^ \t]")
      set(text_line TRUE)
    endif()
    set(previous_text ${text_line})
    if(entries GREATER 0)
      if(kept MATCHES "[^ \t]")
        string(APPEND body "  ${kept}\n")
      else()
        string(APPEND body "\n")
      endif()
    endif()
  endwhile()

  if(NOT fence STREQUAL "")
    message(FATAL_ERROR "${document}:${fence_line}: this code block is not closed: "
      "everything after it would be code.")
  endif()
  if(entries EQUAL 0)
    message(FATAL_ERROR "${document} has no entry \"## <version> - <YYYY-MM-DD>\".")
  endif()
  _changelog_end_entry()

  # Each entry's time: midnight, or a second after the entry below it on
  # the same day.
  set(later -1)
  foreach(n RANGE ${entries} 1 -1)
    set(time ${_midnight_${n}})
    if(time LESS_EQUAL later)
      math(EXPR time "${later} + 1")
    endif()
    set(_time_${n} ${time})
    set(later ${time})
  endforeach()

  set(debian "")
  foreach(n RANGE 1 ${entries})
    math(EXPR second "${_time_${n}} - ${_midnight_${n}}")
    math(EXPR hours "${second} / 3600")
    math(EXPR minutes "${second} / 60 % 60")
    math(EXPR second "${second} % 60")
    set(clock "")
    foreach(part IN ITEMS ${hours} ${minutes} ${second})
      if(part LESS 10)
        set(part "0${part}")
      endif()
      string(APPEND clock ":${part}")
    endforeach()
    string(SUBSTRING "${clock}" 1 -1 clock)
    if(n GREATER 1)
      string(APPEND debian "\n")
    endif()
    string(APPEND debian
      "${package} (${_version_${n}}) unstable; urgency=medium\n\n"
      "${_text_${n}}\n\n"
      " -- ${signature}  ${_date_${n}} ${clock} +0000\n")
  endforeach()
  file(WRITE "${output}" "${debian}")
  set(${epoch_var} ${_time_1} PARENT_SCOPE)
endfunction()
