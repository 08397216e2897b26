" The VORNU assembler's language: operations, directives, registers and
" pairs, the operand forms, numbers, character constants and strings,
" labels of each scope, and comments. The lists of words between the markers
" are written by tools/editor_syntax.py from the assembler's own table.
if exists("b:current_syntax")
  finish
endif
let s:cpo_save = &cpo
set cpo&vim

syn case ignore
" Words and names hold letters, digits, "_", "." and "@".
syn iskeyword @,48-57,_,.,@-@

" BEGIN WORDS (tools/editor_syntax.py)
syn keyword vornuOperation add.b addc.b sub.b subc.b and.b or.b eor.b cmp.b cmpc.b not.b neg.b inc.b
syn keyword vornuOperation dec.b asr.b lsr.b rocr.b rol.b ror.b addq.w subq.w mulu.b muls.b mulsu.b
syn keyword vornuOperation fmulu.b fmuls.b fmulsu.b move.b move.w move.bit movepm.b bcs.b blo.b
syn keyword vornuOperation beq.b bmi.b bvs.b blt.b bhcs.b bts.b bis.b bcc.b bhs.b bne.b bpl.b bvc.b
syn keyword vornuOperation bge.b bhcc.b btc.b bic.b br.w bsr.w jmp.w jsr.w jmp.l jsr.l rts rts.w
syn keyword vornuOperation rts.l rte rte.w rte.l skipeq.b skipeq.bit nop sleep halt wdog_reset prog
syn keyword vornuDirective blk.b blk.w blk.l dc.b dc.bw dc.w dc.l even odd label_block list nolist
syn keyword vornuDirective if else endif include macro endm exitm rept endr equr listmac nolistmac
syn keyword vornuDirective org section
" END WORDS

" Registers r0..r31, pairs such as r25|r24 and the extended Z (*|r31|r30).
syn match vornuRegister "\<r\%([12]\?\d\|3[01]\)\>"
syn match vornuPair "\<r\%([12]\?\d\|3[01]\)\s*|\s*r\%([12]\?\d\|3[01]\)\>"
syn match vornuPair "(\s*\*\s*|\s*r31\s*|\s*r30\s*)"
" The status register and the stack operands +(sp) and (sp)-.
syn match vornuStatus "\<sr\ze\s*\["
syn match vornuStack "+(sp)\|(sp)-"
" An I/O port: ?expr.
syn match vornuPort "?[[:alnum:]_.@$%]*"
" An immediate's "#".
syn match vornuImmediate "#"
" Numbers: decimal, $hexadecimal, %binary.
syn match vornuNumber "\<\d\+\>"
syn match vornuNumber "\$\x\+\>"
syn match vornuNumber "%[01]\+\>"
" Character constants and strings.
syn region vornuCharacter start="'" end="'" oneline
syn region vornuString start=+"+ end=+"+ oneline
" Variables and the counters @ and @@.
syn match vornuVariable "@[[:alnum:]_.@]*"
" Labels: name:: global, _name: local, name: and .name: block.
syn match vornuGlobalLabel "^\s*[[:alpha:].][[:alnum:]_.@]*::"
syn match vornuLocalLabel "^\s*_[[:alnum:]_.@]*:"
syn match vornuLabel "^\s*[[:alpha:].][[:alnum:]_.@]*:\ze\%([^:]\|$\)"
" Comments, from ";" to the end of the line.
syn match vornuComment ";.*$" contains=@Spell

hi def link vornuOperation   Statement
hi def link vornuDirective   PreProc
hi def link vornuRegister    Identifier
hi def link vornuPair        Identifier
hi def link vornuStatus      Identifier
hi def link vornuStack       Identifier
hi def link vornuPort        Type
hi def link vornuImmediate   Special
hi def link vornuNumber      Number
hi def link vornuCharacter   Character
hi def link vornuString      String
hi def link vornuVariable    Special
hi def link vornuGlobalLabel Function
hi def link vornuLocalLabel  Label
hi def link vornuLabel       Label
hi def link vornuComment     Comment

let b:current_syntax = "vornu"
let &cpo = s:cpo_save
unlet s:cpo_save
