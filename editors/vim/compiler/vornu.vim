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
" FILE:LINE: error: MESSAGE [SITE], FILE:LINE: warning: MESSAGE, the
" "In file included from FILE:LINE:" lines before an error in an included
" file (each an entry of its own, at the include statement, of type I), and
" the program's own "vornu: ..." lines about the command line (a message,
" no place to jump to).
CompilerSet errorformat=%f:%l:\ %trror:\ %m,
      \%f:%l:\ %tarning:\ %m,
      \%+IIn\ file\ included\ from\ %f:%l:,
      \%+Gvornu:\ %m

let &cpo = s:cpo_save
unlet s:cpo_save
