@echo off
rem Converts vesk.ogg in the current folder into vesk.mp3 for Varomel (Windows).
rem
rem The program waits until vesk.nfo disappears and then takes vesk.mp3 if there is one, so
rem vesk.nfo is removed last on every path and vesk.mp3 only appears complete. cmd.exe
rem reports only the last command of a pipe, so the decoder writes vesk.wav and each step
rem is checked on its own. varomel-decode.exe and varomel-tags.exe lie beside this script;
rem the Windows build of lame is found there first, then on the PATH.
rem
rem lame encodes with -V2 unless VAROMEL_LAME_OPTIONS holds other quality options (for
rem example "-V 0" or "-b 128 --cbr"); VAROMEL_ID3_VERSION=2.3 makes the tag ID3v2.3
rem instead of 2.4. Both are checked as ogg2mp3.sh checks them.
setlocal
set "PATH=%~dp0;%PATH%"
set "DECODER=%~dp0varomel-decode.exe"
set "TAGTOOL=%~dp0varomel-tags.exe"
rem From here on values are expanded late, with !NAME!: whatever a setting holds (& | < >)
rem stays text and never becomes a command. The paths above were set before, so that a "!"
rem in a folder name survives.
setlocal EnableDelayedExpansion

del /f /q vesk.mp3 vesk.mp3.part vesk.wav 2>nul
if not exist vesk.ogg (
    echo ogg2mp3: vesk.ogg is missing from !CD! 1>&2
    goto failed
)

set "ID3=2.4"
if defined VAROMEL_ID3_VERSION set "ID3=!VAROMEL_ID3_VERSION!"
if not "!ID3!"=="2.3" if not "!ID3!"=="2.4" (
    echo ogg2mp3: VAROMEL_ID3_VERSION="!ID3!": the ID3 version is 2.3 or 2.4 1>&2
    goto failed
)
call :lameoptions
set "LAMEOPTS=!VAROMEL_LAME_OPTIONS!"
if not defined LAMEOPTS set "LAMEOPTS= "
if "!LAMEOPTS: =!"=="" (
    set "LAMEOPTS=-V2"
    exit /b 0
)
rem Letters, digits, "-", "." and spaces only: taking each of them out must leave nothing.
set "REST=!LAMEOPTS: =!"
for %%c in (a b c d e f g h i j k l m n o p q r s t u v w x y z 0 1 2 3 4 5 6 7 8 9 - .) do (
    if defined REST set "REST=!REST:%%c=!"
)
if defined REST (
    echo ogg2mp3: VAROMEL_LAME_OPTIONS="!LAMEOPTS!": only lame's quality options are taken 1>&2
    exit /b 1
)
set "WANTS="
for %%w in (!LAMEOPTS!) do (
    set "WORD=%%w"
    if defined WANTS (
        if "!WORD:~0,1!"=="-" (
            echo ogg2mp3: VAROMEL_LAME_OPTIONS="!LAMEOPTS!": !WANTS! takes a number or a name, not "%%w" 1>&2
            exit /b 1
        )
        set "WANTS="
    ) else (
        call :lameoption
        if errorlevel 1 (
            echo ogg2mp3: VAROMEL_LAME_OPTIONS="!LAMEOPTS!": "%%w" is not one of lame's quality options 1>&2
            exit /b 1
        )
    )
)
if defined WANTS (
    echo ogg2mp3: VAROMEL_LAME_OPTIONS="!LAMEOPTS!": !WANTS! needs a value 1>&2
    exit /b 1
)
exit /b 0

rem Checks the option in WORD; sets WANTS when a value must follow. "if" without /i tells
rem -b from -B.
:lameoption
for %%o in (-V -b -B -q -m --abr --preset --resample --lowpass --highpass) do (
    if "!WORD!"=="%%o" (
        set "WANTS=%%o"
        exit /b 0
    )
)
for %%o in (--cbr --vbr-new --vbr-old -h -f) do if "!WORD!"=="%%o" exit /b 0
rem An option with its number attached: -V2, -b128, -q0.
set "REST=!WORD:~2!"
for %%o in (-V -b -B -q) do (
    if "!WORD:~0,2!"=="%%o" if defined REST (
        for %%d in (0 1 2 3 4 5 6 7 8 9 .) do if defined REST set "REST=!REST:%%d=!"
        if not defined REST exit /b 0
        exit /b 1
    )
)
exit /b 1
