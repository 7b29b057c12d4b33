#!/usr/bin/env bash
# Exits 0 when this kernel runs 32-bit x86 programs, which the i686 release
# needs to run under Wine; 1 when it does not. Some x86_64 kernels are built
# without them, and uname cannot tell: a tiny i386 program is run instead.
set -uo pipefail

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

# A static i386 ELF of 96 bytes: the ELF header, one loadable segment, and
# mov ebx, 42; mov eax, 1 (exit); int 0x80.
elf='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00'
elf+='\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00'
elf+='\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00'
elf+='\x00\x00\x00\x00'
elf+='\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08'
elf+='\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00'
elf+='\xbb\x2a\x00\x00\x00\xb8\x01\x00\x00\x00\xcd\x80'
printf "$elf" >"$folder/exit42"
chmod +x "$folder/exit42"

"$folder/exit42" 2>/dev/null
[ $? -eq 42 ]
