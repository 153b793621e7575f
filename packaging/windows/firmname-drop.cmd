@echo off
rem firmname-drop.cmd: renames the files and folders dropped on it, each in
rem its own folder, and keeps the window open until a key is pressed, so
rem that what became of each file can be read.
rem
rem Explorer quotes a dropped name only when it holds a space, and starts
rem this script as: cmd /c ""...\firmname-drop.cmd" NAME...". A name with
rem "&" would end that command line early, so the names are taken from the
rem whole of it (cmdcmdline), and expanded only once the line that runs
rem firmname.exe has been read: nothing in them is then a command. Started
rem from a prompt, where the line is the prompt's own, %* holds the names.
setlocal DisableDelayedExpansion
set "tool=%~dp0firmname.exe"
set "script=%~f0"
setlocal EnableDelayedExpansion
set "line=!cmdcmdline!"
if not defined line goto typed
for %%s in ("!script!") do set "names=!line:*%%~s=!"
if "!names!"=="!line!" goto typed
rem What follows the script's path: its closing quote, the names, and the
rem quote that closes the whole line.
set "last=!names:~-1!"
set quote=^"
if "!last!"=="!quote!" set "names=!names:~0,-1!"
"!tool!" -v -r --in-place -- !names:~1!
pause
rem The rest of the command line, past an "&", is no command to run.
exit
:typed
endlocal
"%tool%" -v -r --in-place -- %*
pause
