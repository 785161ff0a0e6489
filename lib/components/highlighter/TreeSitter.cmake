# The tree-sitter runtime and the pinned grammars (third_party/npm), compiled as static C
# libraries, and the grammars' query files embedded as strings. A section per function and per
# object, as our own libraries have: a launch calls each grammar's entry point, and a section for
# its whole parser would pull the grammar's lexer into the code a launch keeps resident.
set(ZEPHRIN_TS_DIR ${ZEPHRIN_NPM_DIR}/tree-sitter-0.25.1/vendor/tree-sitter/lib)
if(NOT TARGET zephrin_tree_sitter)
    add_library(zephrin_tree_sitter STATIC ${ZEPHRIN_TS_DIR}/src/lib.c)
    target_include_directories(zephrin_tree_sitter SYSTEM PUBLIC ${ZEPHRIN_TS_DIR}/include)
    target_include_directories(zephrin_tree_sitter PRIVATE ${ZEPHRIN_TS_DIR}/src)
    target_compile_definitions(zephrin_tree_sitter PRIVATE _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE)
    set_target_properties(zephrin_tree_sitter PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
    target_compile_options(zephrin_tree_sitter PRIVATE -w -ffunction-sections -fdata-sections)
endif()

set(ZEPHRIN_TS_GRAMMARS)
function(zephrin_ts_grammar name dir)
    set(target zephrin_ts_${name})
    if(NOT TARGET ${target})
        file(GLOB srcs ${dir}/src/parser.c ${dir}/src/scanner.c)
        add_library(${target} STATIC ${srcs})
        target_include_directories(${target} PRIVATE ${dir}/src)
        set_target_properties(${target} PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
        target_compile_options(${target} PRIVATE -w -ffunction-sections -fdata-sections)
    endif()
    set(ZEPHRIN_TS_GRAMMARS ${ZEPHRIN_TS_GRAMMARS} ${target} PARENT_SCOPE)
endfunction()

set(npm ${ZEPHRIN_NPM_DIR})
zephrin_ts_grammar(json ${npm}/tree-sitter-json-0.24.8)
zephrin_ts_grammar(html ${npm}/tree-sitter-html-0.23.2)
zephrin_ts_grammar(css ${npm}/tree-sitter-css-0.25.0)
zephrin_ts_grammar(bash ${npm}/tree-sitter-bash-0.25.1)
zephrin_ts_grammar(rust ${npm}/tree-sitter-rust-0.24.0)
zephrin_ts_grammar(python ${npm}/tree-sitter-python-0.25.0)
zephrin_ts_grammar(javascript ${npm}/tree-sitter-javascript-0.25.0)
zephrin_ts_grammar(typescript ${npm}/tree-sitter-typescript-0.23.2/typescript)
zephrin_ts_grammar(tsx ${npm}/tree-sitter-typescript-0.23.2/tsx)
zephrin_ts_grammar(go ${npm}/tree-sitter-go-0.25.0)

# The query texts, as they ship with each grammar.
set(queries
    json_highlights ${npm}/tree-sitter-json-0.24.8/queries/highlights.scm
    html_highlights ${npm}/tree-sitter-html-0.23.2/queries/highlights.scm
    html_injections ${npm}/tree-sitter-html-0.23.2/queries/injections.scm
    css_highlights ${npm}/tree-sitter-css-0.25.0/queries/highlights.scm
    bash_highlights ${npm}/tree-sitter-bash-0.25.1/queries/highlights.scm
    rust_highlights ${npm}/tree-sitter-rust-0.24.0/queries/highlights.scm
    python_highlights ${npm}/tree-sitter-python-0.25.0/queries/highlights.scm
    javascript_highlights ${npm}/tree-sitter-javascript-0.25.0/queries/highlights.scm
    javascript_locals ${npm}/tree-sitter-javascript-0.25.0/queries/locals.scm
    typescript_highlights ${npm}/tree-sitter-typescript-0.23.2/queries/highlights.scm
    go_highlights ${npm}/tree-sitter-go-0.25.0/queries/highlights.scm)
set(generated "// Generated from the grammars' query files; do not edit.\nnamespace zephrin::components::queries {\n")
while(queries)
    list(POP_FRONT queries var file)
    file(READ ${file} text)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    string(APPEND generated "extern const char* const ${var};\nconst char* const ${var} = R\"zq(${text})zq\";\n")
endwhile()
string(APPEND generated "}  // namespace zephrin::components::queries\n")
set(ZEPHRIN_TS_QUERIES_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/tree_sitter_queries.cpp)
file(CONFIGURE OUTPUT ${ZEPHRIN_TS_QUERIES_CPP} CONTENT "${generated}" @ONLY)
