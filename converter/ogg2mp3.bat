@echo off
rem Converts vesk.ogg in the current folder into vesk.mp3 for Varomel (Windows).
rem
rem The program waits until vesk.nfo disappears and then takes vesk.mp3 if there is one, so
rem vesk.nfo is removed last on every path and vesk.mp3 only appears complete. cmd.exe
rem reports only the last command of a pipe, so the decoder writes vesk.wav and each step
rem is checked on its own. varomel-decode.exe and varomel-tags.exe lie beside this script;
rem the Windows build of lame is found there first, then on the PATH.
setlocal
set "PATH=%~dp0;%PATH%"
set "DECODER=%~dp0varomel-decode.exe"
set "TAGTOOL=%~dp0varomel-tags.exe"

del /f /q vesk.mp3 vesk.mp3.part vesk.wav 2>nul
if not exist vesk.ogg (
    echo ogg2mp3: vesk.ogg is missing from %CD% 1>&2
    goto failed
)

rem varomel-decode says on stderr what the file holds when it cannot decode all of it.
"%DECODER%" vesk.ogg vesk.wav
if errorlevel 1 (
    echo ogg2mp3: varomel-decode could not decode vesk.ogg 1>&2
    goto failed
)

lame --quiet -V2 vesk.wav vesk.mp3.part
if errorlevel 1 (
    echo ogg2mp3: lame could not encode vesk.ogg into vesk.mp3.part 1>&2
    goto failed
)

"%TAGTOOL%" vesk.ogg vesk.mp3.part
if errorlevel 1 (
    echo ogg2mp3: the tags of vesk.ogg could not be copied 1>&2
    goto failed
)

ren vesk.mp3.part vesk.mp3
if errorlevel 1 (
    echo ogg2mp3: cannot rename vesk.mp3.part to vesk.mp3 1>&2
    goto failed
)
del /f /q vesk.wav 2>nul
del /f /q vesk.nfo
exit /b 0

:failed
del /f /q vesk.wav vesk.mp3.part vesk.mp3 2>nul
del /f /q vesk.nfo 2>nul
exit /b 1
