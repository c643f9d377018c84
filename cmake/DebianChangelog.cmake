# debian_changelog(<markdown> <output> <package> <version> <signature> <epoch-var>)
#
# Writes the Markdown changelog <markdown> (CHANGELOG.md) to <output> as
# the Debian changelog of <package>, and sets <epoch-var> to the release
# date of its newest entry, midnight UTC, in seconds since 1970: the
# timestamp of every file in the package. CPackSettings.cmake calls it
# when cpack runs; nothing else reads CHANGELOG.md.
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
# The text is copied as it stands: nothing in it is expanded, and a line
# in a fenced code block (``` or ~~~) is never a heading, never a bullet.
# What a Markdown reader could take otherwise stops the conversion, naming
# its line, rather than garble the text in silence: any other second-level
# heading, a heading underlined with hyphens, a code block left open, a
# line in an indented code block's fence that is less indented than the
# fence (in a list item, that line would end the block), a date that does
# not exist, an entry without text.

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

  set(debian "")
  set(epoch "")
  set(entry "")          # the heading line of the entry being read
  set(body "")           # its text, converted
  set(fence "")          # the fence of the open code block, or ""
  set(previous_text FALSE) # whether the line before was text, outside code
  set(number 0)

  # Ends the entry being read: appends it to the Debian changelog.
  macro(_changelog_end_entry)
    if(NOT entry STREQUAL "")
      string(REGEX REPLACE "^\n+" "" body "${body}")
      string(REGEX REPLACE "\n+$" "" body "${body}")
      if(body STREQUAL "")
        message(FATAL_ERROR "${document}:${entry_line}: the entry for ${entry_version} has no text.")
      endif()
      string(APPEND debian
        "${package} (${entry_version}) unstable; urgency=medium\n\n"
        "${body}\n\n"
        " -- ${signature}  ${entry_date}\n\n")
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
      if(epoch STREQUAL "" AND NOT heading_version STREQUAL version)
        message(FATAL_ERROR "${document}:${number}: the newest entry is for ${heading_version}, "
          "but the version is ${version}: add an entry for ${version} above it.")
      endif()

      _changelog_end_entry()
      _changelog_epoch(seconds ${year} ${month} ${day})
      if(epoch STREQUAL "")
        set(epoch ${seconds})
      endif()
      math(EXPR weekday "${seconds} / 86400 % 7")
      list(GET weekdays ${weekday} weekday)
      math(EXPR index "${month} - 1")
      list(GET months ${index} month_name)
      set(entry "${line}")
      set(entry_line ${number})
      set(entry_version "${heading_version}")
      set(entry_date "${weekday}, ${day_text} ${month_name} ${year} 00:00:00 +0000")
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
    if(NOT entry STREQUAL "")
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
  if(epoch STREQUAL "")
    message(FATAL_ERROR "${document} has no entry \"## <version> - <YYYY-MM-DD>\".")
  endif()
  _changelog_end_entry()
  string(REGEX REPLACE "\n+$" "\n" debian "${debian}")
  file(WRITE "${output}" "${debian}")
  set(${epoch_var} ${epoch} PARENT_SCOPE)
endfunction()
