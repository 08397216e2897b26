; reduced_lds_sts.mac in the syntax of the GNU AVR assembler, line by line.
;
; the one-word lds and sts
        lds     r16, 0x40
        lds     r31, 0x7f
        lds     r20, 0x80
        lds     r17, 0xbf
        sts     0x40, r16
        sts     0x7f, r31
        sts     0x80, r22
        sts     0xbf, r17
        lds     r18, 0x55
        sts     0xa5, r19
