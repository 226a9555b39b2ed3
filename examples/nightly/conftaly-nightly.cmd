@echo off
rem The gateway's nightly bulletin on Windows: conftaly's coloured report,
rem sorted by activity.  Called by the Task Scheduler; keep it in the folder
rem of conftaly.exe (C:\CONFTALY, say) and set the values below there, or
rem give them in the environment.
rem
rem It prints nothing when all is well: a new report replaces the bulletin
rem (conftaly's status 0), and when the gateway has not run since the last
rem report the bulletin is kept (status 11).  Any other status is an error:
rem conftaly's message (which it writes to standard output, into the scratch
rem file here) and the status go to standard error, the bulletin is kept,
rem and the batch file ends with conftaly's status.
setlocal EnableExtensions DisableDelayedExpansion

rem conftaly's own folder, with conftaly.dir, conftaly.cfg and conftaly.his.
if not defined CONFTALY_DIR set "CONFTALY_DIR=C:\CONFTALY"
rem The bulletin the board shows.
if not defined CONFTALY_BULLETIN set "CONFTALY_BULLETIN=C:\WILDCAT\BULLETIN\GATEWAY.BBS"
rem The number of the board's e-mail conference.
if not defined CONFTALY_CONFERENCE set "CONFTALY_CONFERENCE=1"
rem The program: the one beside this file.
if not defined CONFTALY set "CONFTALY=%~dp0conftaly.exe"

set "me=%~nx0"
rem Tested first, without "||": what cd gives back is not the same in every cmd.
if not exist "%CONFTALY_DIR%\" goto nodir
cd /d "%CONFTALY_DIR%"
rem The scratch file beside the bulletin, so that the move is a rename on
rem one drive and the board never shows half a report.  Standard output
rem has CR LF line ends already.
set "new=%CONFTALY_BULLETIN%.new"
"%CONFTALY%" -e%CONFTALY_CONFERENCE% -sv -c >"%new%"
set "status=%ERRORLEVEL%"
rem A redirection that fails leaves ERRORLEVEL alone and conftaly unrun.
if not exist "%new%" goto nonew
if "%status%"=="0" goto replace
if "%status%"=="11" goto keep
if exist "%new%" type "%new%" 1>&2
>&2 echo %me%: conftaly -e%CONFTALY_CONFERENCE% ended with exit status %status%; %CONFTALY_BULLETIN% is kept
if exist "%new%" del "%new%"
exit /b %status%

:replace
move /y "%new%" "%CONFTALY_BULLETIN%" >nul
if not exist "%new%" exit /b 0
rem conftaly.his has moved on already: the next report starts after this
rem one, so this one goes to whoever reads the job's errors.
>&2 echo %me%: could not write %CONFTALY_BULLETIN%; the report was:
type "%new%" 1>&2
del "%new%"
exit /b 1

:keep
del "%new%"
exit /b 0

:nodir
>&2 echo %me%: no folder %CONFTALY_DIR%
exit /b 1

:nonew
>&2 echo %me%: could not write %new%; %CONFTALY_BULLETIN% is kept
exit /b 1
