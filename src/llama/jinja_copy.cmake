# Our patched copies of llama.cpp's Jinja engine's sources (what they change and why:
# jinja_engine.cmake), and the review that stops the build where the engine has changed since
# the patches were written: each patch names the SHA-256 of the text it replaces, and the
# engine's filters, tests, functions and methods, and its lines that set or read the mark of a
# string's part (marked_text.h), must be the ones that were reviewed. A difference fails with
# what changed. The configure runs it (jinja_engine.cmake); so can anyone:
#   cmake -DJINJA_SOURCE=<llama.cpp>/common/jinja -DJINJA_COPY=<folder> -P jinja_copy.cmake

# The engine's builtins, by the table they are looked up in (a type's, or the global one),
# as reviewed for the marks: each one copies the bytes it keeps with their marks or answers
# what it makes as plain text, except those our copies replace.
set(jinja_reviewed_builtins
  "global_builtins: raise_exception namespace strftime_now range tojson test_is_boolean test_is_callable test_is_odd test_is_even test_is_false test_is_true test_is_divisibleby test_is_string test_is_integer test_is_float test_is_number test_is_iterable test_is_sequence test_is_mapping test_is_lower test_is_upper test_is_none test_is_defined test_is_undefined test_is_eq test_is_equalto test_is_ge test_is_gt test_is_greaterthan test_is_lt test_is_lessthan test_is_ne test_is_in test_is_test test_is_sameas test_is_escaped test_is_filter"
  "value_int_t: default abs int float safe string tojson"
  "value_float_t: default abs int float safe string tojson"
  "value_string_t: default upper lower strip rstrip lstrip title capitalize length startswith endswith split rsplit replace format int float string default slice safe tojson indent join"
  "value_bool_t: default int float safe string tojson"
  "value_array_t: default list first last length slice selectattr select rejectattr reject join string tojson map append pop sort reverse min max unique"
  "value_object_t: get keys values items tojson string length tojson dictsort join"
  "value_none_t: default tojson string safe items map reject rejectattr select selectattr unique"
  "value_undefined_t: default capitalize first items join last length list lower map max min reject rejectattr replace reverse safe select selectattr sort string strip sum title truncate unique upper wordcount")
# The filter names the runtime reads itself (aliases, and those that make their input a string).
set(jinja_reviewed_runtime_filters "count d e trim capitalize lower replace strip title upper wordcount")
# The engine's lines that set or read the mark, all files together.
set(jinja_reviewed_mark_lines ba1fe9a9f47b919e)

# The names of `text`'s builtins as "table: names" items.
function(jinja_builtins text out)
  string(REGEX MATCHALL "func_builtins & [A-Za-z_]+(::get_builtins)?\\(\\)|\n        {\"[a-z_]+\","
         items "${text}")
  set(tables "")
  set(current "")
  foreach(item IN LISTS items)
    if(item MATCHES "func_builtins & ([A-Za-z_]+)")
      if(NOT current STREQUAL "")
        list(APPEND tables "${current}")
      endif()
      set(current "${CMAKE_MATCH_1}:")
    elseif(item MATCHES "\"([a-z_]+)\"")
      string(APPEND current " ${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(NOT current STREQUAL "")
    list(APPEND tables "${current}")
  endif()
  set(${out} "${tables}" PARENT_SCOPE)
endfunction()

# What differs between two "table: names" lists, a line for each table, or nothing.
function(jinja_builtins_difference found reviewed out)
  set(difference "")
  set(tables "")
  foreach(item IN LISTS found reviewed)
    string(REGEX REPLACE ":.*" "" table "${item}")
    list(APPEND tables ${table})
  endforeach()
  list(REMOVE_DUPLICATES tables)
  foreach(table IN LISTS tables)
    foreach(side found reviewed)
      set(${side}_names "")
      foreach(item IN LISTS ${side})
        if(item MATCHES "^${table}:(.*)$")
          string(STRIP "${CMAKE_MATCH_1}" names)
          string(REPLACE " " ";" ${side}_names "${names}")
        endif()
      endforeach()
    endforeach()
    set(added ${found_names})
    set(removed ${reviewed_names})
    if(reviewed_names)
      list(REMOVE_ITEM added ${reviewed_names})
    endif()
    if(found_names)
      list(REMOVE_ITEM removed ${found_names})
    endif()
    if(added OR removed OR NOT "${found_names}" STREQUAL "${reviewed_names}")
      list(JOIN added " " added)
      list(JOIN removed " " removed)
      string(APPEND difference "  ${table}: added [${added}], removed [${removed}]\n")
    endif()
  endforeach()
  set(${out} "${difference}" PARENT_SCOPE)
endfunction()

# The engine's filters and methods, and its lines of the mark, against the reviewed ones.
function(jinja_review source)
  set(problems "")
  file(READ ${source}/value.cpp value_text)
  jinja_builtins("${value_text}" found)
  jinja_builtins_difference("${found}" "${jinja_reviewed_builtins}" difference)
  if(NOT difference STREQUAL "")
    string(APPEND problems "its builtins are not the reviewed ones:\n${difference}")
  endif()

  file(READ ${source}/runtime.cpp runtime_text)
  string(REGEX MATCHALL "filter_id == \"[a-z_]+\"" compared "${runtime_text}")
  set(runtime_filters "")
  foreach(item IN LISTS compared)
    string(REGEX REPLACE "filter_id == \"([a-z_]+)\"" "\\1" name "${item}")
    list(APPEND runtime_filters ${name})
  endforeach()
  list(JOIN runtime_filters " " runtime_filters)
  if(NOT runtime_filters STREQUAL jinja_reviewed_runtime_filters)
    string(APPEND problems "the filters its runtime reads are [${runtime_filters}], "
           "not the reviewed [${jinja_reviewed_runtime_filters}]\n")
  endif()

  file(GLOB files RELATIVE ${source} ${source}/*.h ${source}/*.cpp)
  list(SORT files)
  set(mark_lines "")
  foreach(file IN LISTS files)
    file(STRINGS ${source}/${file} lines
         REGEX "is_input|mark_input|user_input|parts_are_input|push_back\\({(true|false)")
    foreach(line IN LISTS lines)
      string(STRIP "${line}" line)
      string(APPEND mark_lines "  ${file}: ${line}\n")
    endforeach()
  endforeach()
  string(SHA256 hash "${mark_lines}")
  string(SUBSTRING "${hash}" 0 16 hash)
  if(NOT hash STREQUAL jinja_reviewed_mark_lines)
    string(APPEND problems "its lines that set or read the mark of a string's part are not the "
           "reviewed ones (SHA-256 ${hash}, reviewed ${jinja_reviewed_mark_lines}):\n${mark_lines}")
  endif()

  if(NOT problems STREQUAL "")
    message(FATAL_ERROR "llama.cpp's template engine (${source}) has changed since our patches of "
            "it were reviewed; review the change against them (jinja_engine.cmake, "
            "marked_text.h) and the lists in jinja_copy.cmake:\n${problems}")
  endif()
endfunction()

# Replaces in `jinja_text` the text from `first` through the first `last` after it (`first`
# alone when `last` is empty) by `replacement`. `first` must occur exactly once, and the SHA-256
# of the text replaced begin with `reviewed`.
function(jinja_patch reviewed first last replacement)
  string(FIND "${jinja_text}" "${first}" at)
  string(FIND "${jinja_text}" "${first}" last_at REVERSE)
  if(at EQUAL -1 OR NOT at EQUAL last_at)
    message(FATAL_ERROR "llama.cpp's jinja/${jinja_file} does not hold once: ${first}")
  endif()
  string(LENGTH "${first}" length)
  if(NOT last STREQUAL "")
    string(SUBSTRING "${jinja_text}" ${at} -1 rest)
    string(FIND "${rest}" "${last}" end)
    if(end EQUAL -1)
      message(FATAL_ERROR "llama.cpp's jinja/${jinja_file} lacks '${last}' after: ${first}")
    endif()
    string(LENGTH "${last}" last_length)
    math(EXPR length "${end} + ${last_length}")
  endif()
  string(SUBSTRING "${jinja_text}" ${at} ${length} replaced)
  string(SHA256 hash "${replaced}")
  string(SUBSTRING "${hash}" 0 16 hash)
  if(NOT hash STREQUAL reviewed)
    string(REPLACE "\n" "\n  " replaced "  ${replaced}")
    message(FATAL_ERROR "llama.cpp's jinja/${jinja_file} has changed in a text that our build "
            "replaces (SHA-256 ${hash}, reviewed ${reviewed}); review it against our "
            "replacement in jinja_copy.cmake:\n${replaced}")
  endif()
  string(SUBSTRING "${jinja_text}" 0 ${at} before)
  math(EXPR after_at "${at} + ${length}")
  string(SUBSTRING "${jinja_text}" ${after_at} -1 after)
  set(jinja_text "${before}${replacement}${after}" PARENT_SCOPE)
endfunction()

# Calls each of the calls that follow, in order, first thing in the function whose opening line
# is `line` (which it keeps).
function(jinja_call_at line)
  set(calls "")
  foreach(call IN LISTS ARGN)
    string(APPEND calls "    ::karvelo::llama::${call};\n")
  endforeach()
  string(SHA256 hash "${line}\n")
  string(SUBSTRING "${hash}" 0 16 hash)
  jinja_patch(${hash} "${line}\n" "" "${line}\n${calls}")
  set(jinja_text "${jinja_text}" PARENT_SCOPE)
endfunction()

# Reads the engine's `file` into `jinja_text` for the patches that follow.
macro(jinja_copy_begin file)
  set(jinja_file ${file})
  file(READ ${jinja_source}/${file} jinja_text)
endmacro()

# Writes the patched copy (only when it changed, so that it is not rebuilt at every configure).
macro(jinja_copy_end)
  set(jinja_text "#include \"llama/template_budget.h\"\n#include \"llama/template_filters.h\"\n#include \"llama/template_literal.h\"\n#include \"llama/template_stack.h\"\n#include \"llama/template_text.h\"\n#line 1 \"${jinja_source}/${jinja_file}\"\n${jinja_text}")
  set(copy ${jinja_copy}/${jinja_file})
  set(written "")
  if(EXISTS ${copy})
    file(READ ${copy} written)
  endif()
  if(NOT written STREQUAL jinja_text)
    file(WRITE ${copy} "${jinja_text}")
  endif()
endmacro()

# Reviews the engine in `jinja_source` and writes our copies of parser.cpp, runtime.cpp,
# string.cpp and value.cpp into `jinja_copy`.
function(jinja_copy jinja_source jinja_copy)
  jinja_review(${jinja_source})

  jinja_copy_begin(parser.cpp)
  jinja_call_at("    statement_ptr parse_any() {" "check_template_stack()")
  jinja_call_at("    statement_ptr parse_if_expression() {" "check_template_stack()")
  jinja_call_at("    statement_ptr parse_logical_negation_expression() {" "check_template_stack()")
  # The text between tags and the string literals are the template's own.
  jinja_patch(0a107101d8790f5e [=[return mk_stmt<string_literal>(start_pos, next().value);]=] ""
              [=[return mk_stmt<::karvelo::llama::TemplateLiteral>(start_pos, next().value);]=])
  jinja_patch(46d1ab1d46753938 [=[return mk_stmt<string_literal>(start_pos, val);]=] ""
              [=[return mk_stmt<::karvelo::llama::TemplateLiteral>(start_pos, val);]=])
  jinja_copy_end()

  jinja_copy_begin(runtime.cpp)
  jinja_call_at("value statement::execute(context & ctx) {" "check_template_stack()"
                "count_template_work()")
  # A byte of a string, a concatenation and a value made a string for a string filter keep the
  # marks of the bytes they hold.
  jinja_patch(1e34b8acca49a8e5 [=[val = mk_val<value_string>(std::string(1, str[index]));]=] ""
              [=[val = ::karvelo::llama::byte_value(object->as_string(), static_cast<size_t>(index));]=])
  jinja_patch(719b519a4f1689e7 [=[auto output = left_val->as_string().append(right_val->as_string());]=] ""
              [=[auto output = ::karvelo::llama::text_of(left_val).append(::karvelo::llama::text_of(right_val));]=])
  jinja_patch(70f59b83fb1e3bf3 [=[input = mk_val<value_string>(input->as_string());]=] ""
              [=[input = mk_val<value_string>(::karvelo::llama::text_of(input));]=])
  jinja_copy_end()

  jinja_copy_begin(string.cpp)
  jinja_call_at("string & string::append(const string & other) {" "count_template_work()")
  # One erase of the leading parts that stripping emptied, not one erase (and shift) for each.
  jinja_patch(0320104ce9b7259d [=[
    if (left) {
        for (size_t i = 0; i < parts.size(); ++i) {]=] [=[
            } else {
                break;
            }
        }
    }]=] [=[
    if (left) {
        size_t i = 0;
        for (; i < parts.size(); ++i) {
            parts[i].val = strip_part(parts[i].val, true, false, chars);
            if (!parts[i].val.empty()) break;
        }
        parts.erase(parts.begin(), parts.begin() + i);
    }]=])
  jinja_copy_end()

  jinja_copy_begin(value.cpp)
  # Ours in place of the engine's filters that build a string from others, which keep the mark
  # of every byte they copy (template_filters.h), and of its string forms of lists and maps
  # (template_text.h).
  foreach(filter_hash replace=ac3563f4e0841c39 split=693b036d2932bc84
                          rsplit=2c71b6bdc83e3111 join=95b528ec191f99d0 format=ed1c5039bd1e2158)
    string(REPLACE "=" ";" filter_hash "${filter_hash}")
    list(GET filter_hash 0 filter)
    list(GET filter_hash 1 hash)
    jinja_patch(${hash} "        {\"${filter}\", [](const func_args & args) -> value {\n"
                "\n        }},\n" "        {\"${filter}\", ::karvelo::llama::${filter}_filter},\n")
  endforeach()
  jinja_patch(f4351c46d20ee279 "        {\"indent\", [](const func_args &args) -> value {\n" "\n        }},\n"
              "        {\"indent\", ::karvelo::llama::indent_filter},\n")
  jinja_patch(7d0b9350720e902c "static value tojson(const func_args & args) {\n" "\n}\n"
              "static value tojson(const func_args & args) {\n    return ::karvelo::llama::tojson_filter(args);\n}\n")
  jinja_patch(245fa20b1cdb27c6 [=[            auto sliced = slice(input->as_string().str(), start, stop, step);]=]
              [=[            return res;]=] [=[
            return mk_val<value_string>(
                slice(::karvelo::llama::MarkedText(input->as_string()), start, stop, step).to_string());]=])
  foreach(type_hash value_array=65cfa6e893ddb797 value_object=25e4251f14558400)
    string(REPLACE "=" ";" type_hash "${type_hash}")
    list(GET type_hash 0 type)
    list(GET type_hash 1 hash)
    jinja_patch(${hash} "            args.ensure_vals<${type}>();\n            if (args.ctx.is_get_stats) {\n"
                "return mk_val<value_string>(args.get_pos(0)->as_string());"
                "            args.ensure_vals<${type}>();\n            return mk_val<value_string>(::karvelo::llama::text_of(args.get_pos(0)));")
  endforeach()
  jinja_patch(c4cdaf7e4542ac1b [=[haystack->as_string().str().find(needle->as_string().str()) != std::string::npos]=] ""
              [=[::karvelo::llama::contains_text(haystack->as_string().str(), needle->as_string().str())]=])
  jinja_patch(3bd494ba114b2b49 [=[            return arr_editable->pop_at(index);]=] "" [=[
            ::karvelo::llama::count_template_bytes(::karvelo::llama::bytes_moved_by_pop(arr->as_array().size(), index));
            return arr_editable->pop_at(index);]=])
  jinja_copy_end()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT JINJA_SOURCE OR NOT JINJA_COPY)
    message(FATAL_ERROR "usage: cmake -DJINJA_SOURCE=<folder> -DJINJA_COPY=<folder> -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  file(MAKE_DIRECTORY ${JINJA_COPY})
  jinja_copy(${JINJA_SOURCE} ${JINJA_COPY})
endif()
