; The peer: the same work as setup.exe with the same payloads, made by makensis.
;   makensis -DCOMPRESSOR=zlib|lzma -DSCREENSAVER=... -DSOUND=... -DUNINSTALLER=... -DOUTFILE=... [-DEMPTY] peer.nsi
!include x64.nsh
SetCompressor /SOLID ${COMPRESSOR}
Name "Veridane Screensaver"
Caption "Veridane Screensaver Setup"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
ShowInstDetails nevershow
; A first page to wait on, as setup.exe waits on its about page.
InstallDir "$PROGRAMFILES\Veridane Screensaver"
Page directory
Page instfiles

Section
!ifndef EMPTY  ; the empty build measures everything but the work
  ${DisableX64FSRedirection}
  SetOutPath "$SYSDIR"
  File "/oname=Veridane.scr" "${SCREENSAVER}"
  File "/oname=fmod.dll" "${SOUND}"
  ${EnableX64FSRedirection}
  SetOutPath "$WINDIR\Installer"
  File "/oname=Veridane UnInstaller.exe" "${UNINSTALLER}"
  CreateDirectory "$SMPROGRAMS\Veridane Screensaver"
  CreateShortCut "$SMPROGRAMS\Veridane Screensaver\Veridane Screensaver.lnk" "$SYSDIR\Veridane.scr" "" "$SYSDIR\Veridane.scr" 0 SW_SHOWNORMAL "" "Immediately starts the screensaver"
  CreateShortCut "$SMPROGRAMS\Veridane Screensaver\Uninstall the screensaver.lnk" "$WINDIR\Installer\Veridane UnInstaller.exe" "" "$WINDIR\Installer\Veridane UnInstaller.exe" 0 SW_SHOWNORMAL "" "This will remove the screensaver from your computer"
  !define KEY "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Veridane"
  WriteRegStr HKLM "${KEY}" "DisplayName" "Veridane Screensaver 0.52"
  WriteRegStr HKLM "${KEY}" "DisplayIcon" "$SYSDIR\Veridane.scr"
  WriteRegStr HKLM "${KEY}" "UninstallString" '"$WINDIR\Installer\Veridane UnInstaller.exe"'
  WriteRegStr HKLM "${KEY}" "DisplayVersion" "0.52"
  WriteRegStr HKLM "${KEY}" "Publisher" "Veridane Screensaver Development Team"
  WriteRegStr HKLM "${KEY}" "URLInfoAbout" "https://veridane.example/screensaver/"
  WriteRegStr HKLM "${KEY}" "Contact" "Veridane support <support@veridane.example>"
  WriteRegStr HKLM "${KEY}" "URLUpdateInfo" "https://veridane.example/screensaver/"
!endif
SectionEnd
