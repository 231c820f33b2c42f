; SLOWWRIT.COM - writes a report the way a DOS application does while it
; reads its data: the file is created, filled in several pieces with pauses
; between them, and closed only at the end.
;
;   SLOWWRIT source target pieces ticks [wait]
;
; source  a file whose bytes become the report (at most 56 KiB)
; target  the report to write (created, or emptied when it exists)
; pieces  how many writes (1-255)
; ticks   pause after each write but the last, in BIOS ticks (18.2 a second)
; wait    pause before the report is created, in BIOS ticks (the user
;         choosing the next report to print); 0 when left out
;
; Exit code 0 when the report was written, 1 on a bad command line,
; 2 when the source cannot be read, 3 when the target cannot be written.

        cpu 8086
        org 100h

start:
        mov si, 81h
        call skip_blanks
        mov [source], si
        call end_word
        call skip_blanks
        mov [target], si
        call end_word
        call skip_blanks
        call read_number
        jc bad_args
        or ax, ax
        jz bad_args
        mov [pieces], ax
        call skip_blanks
        call read_number
        jc bad_args
        mov [ticks], ax
        call skip_blanks
        call read_number
        jnc .have_wait
        xor ax, ax
.have_wait:
        mov [delay], ax
        mov bx, [source]
        cmp byte [bx], 0
        je bad_args
        mov bx, [target]
        cmp byte [bx], 0
        je bad_args

        ; read the whole source
        mov ax, 3D00h
        mov dx, [source]
        int 21h
        jc no_source
        mov bx, ax
        mov ah, 3Fh
        mov cx, BUFSIZE
        mov dx, buffer
        int 21h
        jc no_source
        mov [length], ax
        mov ah, 3Eh
        int 21h

        ; the user takes a while before printing the next report
        mov ax, [delay]
        or ax, ax
        jz .create
        push word [ticks]
        mov [ticks], ax
        call pause
        pop word [ticks]
.create:
        ; create the target; it stays open until the last piece is written
        mov ah, 3Ch
        xor cx, cx
        mov dx, [target]
        int 21h
        jc no_target
        mov [handle], ax

        mov ax, [length]
        xor dx, dx
        div word [pieces]
        mov [piece], ax
        mov word [written], 0

.next_piece:
        dec word [pieces]
        mov cx, [piece]
        cmp word [pieces], 0
        jne .write
        mov cx, [length]            ; the last piece takes the rest
        sub cx, [written]
.write:
        mov ah, 40h
        mov bx, [handle]
        mov dx, buffer
        add dx, [written]
        int 21h
        jc no_target
        add [written], ax
        cmp word [pieces], 0
        je .close
        call pause
        jmp .next_piece

.close:
        mov ah, 3Eh
        mov bx, [handle]
        int 21h
        jc no_target
        mov ax, 4C00h
        int 21h

bad_args:
        mov ax, 4C01h
        int 21h
no_source:
        mov ax, 4C02h
        int 21h
no_target:
        mov ax, 4C03h
        int 21h

; Waits [ticks] ticks of the BIOS clock (0040:006C), polled: the emulator's
; INT 15h wait is best left alone.
pause:
        push es
        mov ax, 40h
        mov es, ax
        mov bx, [es:6Ch]
.wait:
        mov ax, [es:6Ch]
        sub ax, bx
        cmp ax, [ticks]
        jb .wait
        pop es
        ret

skip_blanks:
        cmp byte [si], ' '
        je .skip
        cmp byte [si], 9
        je .skip
        ret
.skip:
        inc si
        jmp skip_blanks

; Ends the word at si with a zero byte and leaves si after it.
end_word:
        mov al, [si]
        cmp al, ' '
        je .end
        cmp al, 9
        je .end
        cmp al, 13
        je .last
        inc si
        jmp end_word
.end:
        mov byte [si], 0
        inc si
        ret
.last:
        mov byte [si], 0
        ret

; A decimal number at si into ax; carry set when there is none.
read_number:
        xor ax, ax
        mov cx, 0
.digit:
        mov bl, [si]
        cmp bl, '0'
        jb .done
        cmp bl, '9'
        ja .done
        sub bl, '0'
        mov bh, 0
        mov dx, 10
        mul dx
        add ax, bx
        inc si
        inc cx
        jmp .digit
.done:
        cmp cx, 1
        ret                          ; carry when no digit was read

BUFSIZE equ 0E000h

source  dw 0
target  dw 0
pieces  dw 0
ticks   dw 0
delay   dw 0
length  dw 0
piece   dw 0
written dw 0
handle  dw 0

buffer:
