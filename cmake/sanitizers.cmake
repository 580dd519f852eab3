# The sanitizers every instrumented build of ours uses (the fuzz targets and the
# AddressSanitizer build of the program): address and undefined behaviour, and every
# report ends the process, so a finding is never just a line in a log.
set(TIDE_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
