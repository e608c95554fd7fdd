# cmake -DIN=file.bin -DOUT=file.inc -P bin_to_inc.cmake: the bytes of IN as a
# comma-separated list for an array initialiser.
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," list "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" list "${list}")
file(WRITE "${OUT}" "${list}\n")
