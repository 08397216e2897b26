" VORNU assembler sources: NAME.mac.
autocmd BufRead,BufNewFile *.mac set filetype=vornu
