" The VORNU assembler as :make's compiler: ":compiler vornu", then ":make"
" assembles the current file (":make --mcu atmega328p" passes options).
if exists("current_compiler")
  finish
endif
let current_compiler = "vornu"
if exists(":CompilerSet") != 2
  command -nargs=* CompilerSet setlocal <args>
endif
let s:cpo_save = &cpo
set cpo&vim

CompilerSet makeprg=vornu\ $*\ %:S
" FILE:LINE:COLUMN: error: MESSAGE [SITE] (FILE:LINE: without a column,
" FILE: for a file as a whole), warning: and note: in the same form, and
" the program's own "vornu: ..." lines about the command line (a message,
" no place to jump to). The "In file included from FILE:LINE:" lines before
" an error in an included file match no pattern: they stay in the list as
" text that is no place to jump to, so that :make lands on the error itself.
" The source line and the caret line below a diagnostic (both begin with a
" blank) are left out.
CompilerSet errorformat=%f:%l:%c:\ %trror:\ %m,
      \%f:%l:%c:\ %tarning:\ %m,
      \%f:%l:%c:\ %tote:\ %m,
      \%f:%l:\ %trror:\ %m,
      \%f:%l:\ %tarning:\ %m,
      \%f:\ %trror:\ %m,
      \%-G\ %.%#,
      \%+Gvornu:\ %m

let &cpo = s:cpo_save
unlet s:cpo_save
