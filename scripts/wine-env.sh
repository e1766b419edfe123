# Wine's settings for every program of this project, sourced by the scripts and
# by the build's wine-exec.sh. No Mono or Gecko download, no desktop menu
# entries, no debug chatter.
: "${WINEDEBUG:=-all}"
: "${WINEDLLOVERRIDES:=mscoree,mshtml=;winemenubuilder.exe=d}"
export WINEDEBUG WINEDLLOVERRIDES
