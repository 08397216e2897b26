; all_forms.mac in the syntax of the GNU AVR assembler (destination first),
; line by line. Assemble with avr-as -mmcu=avr6, link at address 0.

start:
; arithmetic and logic, register to register
        add     r2, r1
        add     r2, r17
        adc     r31, r0
        sub     r0, r31
        sbc     r15, r16
        and     r4, r3
        or      r29, r30
        eor     r4, r3
        cp      r20, r10
        cpc     r11, r21
; immediate to r16..r31
        subi    r16, 200
        sbci    r17, 0x7f
        andi    r20, 0b00001111
        ori     r16, -128
        cpi     r31, -1

; one register, shifts and rotations
        com     r5
        neg     r31
        inc     r0
        dec     r16
        asr     r16
        lsr     r1
        ror     r17
        swap    r2
        swap    r30

; word immediates on the four pairs
        adiw    r24, 1
        adiw    r26, 63
        adiw    r28, 0x20
        adiw    r30, 0
        sbiw    r24, 32
        sbiw    r26, 1
        sbiw    r28, 0
        sbiw    r30, 63

; multiplies
        mul     r3, r2
        mul     r31, r17
        muls    r31, r16
        muls    r16, r31
        mulsu   r16, r23
        fmul    r17, r16
        fmuls   r21, r20
        fmulsu  r22, r23

; byte moves: copy and immediate
        mov     r2, r1
        mov     r0, r31
        mov     r31, r0
        ldi     r16, 255
        ldi     r31, -1
        ldi     r20, -128
        ldi     r21, 65
; loads
        ld      r0, X
        ld      r3, X+
        ld      r4, -X
        ld      r5, Y+
        ld      r7, -Y
        ld      r8, Z+
        ld      r9, -Z
        pop     r3
        in      r4, 63
        in      r31, 0
        lds     r5, 256
        lds     r6, 0xffff
        ld      r1, Y
        ldd     r2, Y+63
        ldd     r14, Y+12
        ld      r1, Z
        ldd     r10, Z+5
        ldd     r15, Z+0
; stores
        st      X, r0
        st      -X, r1
        st      -Y, r2
        st      -Z, r3
        st      X+, r4
        st      Y+, r5
        st      Z+, r7
        push    r3
        out     63, r4
        out     32, r31
        sts     65535, r5
        sts     0, r6
        st      Y, r11
        std     Y+63, r2
        st      Z, r12
        std     Z+5, r3
        std     Y+1, r13

; word copy
        movw    r2, r0
        movw    r24, r30

; bit moves
        bst     r5, 3
        bst     r31, 7
        bld     r5, 3
        bld     r16, 0
        bclr    7
        bclr    6
        bset    0
        bset    7
        cbi     5, 1
        sbi     31, 7

; program-memory loads
        lpm
        lpm     r1, Z
        lpm     r0, Z+
        lpm     r29, Z+
        elpm
        elpm    r2, Z
        elpm    r0, Z+
        elpm    r31, Z+

; every branch backward ...
back:
        brcs    back
        brlo    back
        breq    back
        brmi    back
        brvs    back
        brlt    back
        brhs    back
        brts    back
        brie    back
_again:
        brcc    _again
        brsh    _again
        brne    back
        brpl    back
        brvc    back
        brge    back
        brhc    back
        brtc    back
        brid    _again
        rjmp    back
        rcall   back
; ... and forward
        brcs    fwd
        brlo    fwd
        breq    fwd
        brmi    fwd
        brvs    fwd
        brlt    fwd
        brhs    fwd
        brts    fwd
        brie    fwd
        brcc    fwd
        brsh    fwd
        brne    fwd
        brpl    fwd
        brvc    fwd
        brge    fwd
        brhc    fwd
        brtc    fwd
        brid    fwd
        rjmp    far
        rcall   far
fwd:

; absolute and indirect jumps and calls
        ijmp
        icall
        jmp     start
        jmp     far
        jmp     0x1234
        jmp     0x20000
        jmp     0x7ffffe
        eijmp
        call    start
        call    far
        call    0x40000
        eicall

; returns
        ret
        ret
        ret
        reti
        reti
        reti

; skips
        cpse    r2, r1
        cpse    r31, r16
        sbrc    r5, 3
        sbrs    r5, 3
        sbic    31, 2
        sbis    0, 0

; the fixed words
        nop
        sleep
        break
        wdr
        spm
far:    nop
