#!/bin/sh
# Runs a link with a fixed time stamp in the executable's header: the build's
# SOURCE_DATE_EPOCH when it has one, otherwise 0. The linker would write the
# time of the link, and no two builds would give the same bytes.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-0}
export SOURCE_DATE_EPOCH
exec "$@"
