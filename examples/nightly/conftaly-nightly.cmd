@echo off
rem The gateway's nightly bulletin on Windows: conftaly's report (coloured
rem and sorted by activity unless CONFTALY_OPTIONS says otherwise).  Called
rem by the Task Scheduler; keep it in the folder of conftaly.exe
rem (C:\CONFTALY, say) and set the values below there, or give them in the
rem environment: every setting is a variable, so this file need not be
rem edited.
rem
rem It prints nothing when all is well: a new report replaces the bulletin
rem (conftaly's status 0), and when the gateway has not run since the last
rem report the bulletin is kept (status 11).  A report that names
rem conferences the board lacks ("Couldn't locate conference 99") goes into
rem the bulletin as it is, and those lines, with their count, go to
rem standard error as well; with CONFTALY_LACKING=sysop they go to standard
rem error alone.  When the newest gateway run that conftaly.his holds is more than
rem CONFTALY_SILENCE_DAYS old, one line names its date and the batch file
rem ends with status 69, so that a gateway that stopped does not go
rem unnoticed.  Any other status of conftaly's is an error: what
rem conftaly wrote on standard error, its message (which it writes to
rem standard output, into the scratch file here) and the status go to
rem standard error, the bulletin is kept, and the batch file ends with
rem conftaly's status.  conftaly's 20 (the history not stored after the
rem report) and 21 (the report not added to the ledger) come with a report
rem that is whole: it replaces the bulletin all the same, and the batch
rem file ends with that status.  Its own failures have statuses of their
rem own, apart from all of conftaly's:
rem
rem   66   conftaly's folder is not there
rem   69   no gateway run for more than CONFTALY_SILENCE_DAYS days
rem   73   the scratch files beside the bulletin or the bulletin itself
rem        cannot be written, or the bulletin is a folder
rem   66, 73, 70   (with a page or a traffic bulletin) talychart found no
rem        ledger, could not write the page or the traffic bulletin, or
rem        failed for another reason
rem
rem The Task Scheduler keeps no one's standard error, so whatever goes there
rem is added to a log as well, after a line with the date, the time and the
rem status: the bulletin's name with .log (GATEWAY.BBS.log), or
rem conftaly-nightly.log beside this file when that cannot be written.
setlocal EnableExtensions DisableDelayedExpansion

rem conftaly's own folder, with conftaly.dir, conftaly.cfg and conftaly.his.
if not defined CONFTALY_DIR set "CONFTALY_DIR=C:\CONFTALY"
rem The bulletin the board shows.
if not defined CONFTALY_BULLETIN set "CONFTALY_BULLETIN=C:\WILDCAT\BULLETIN\GATEWAY.BBS"
rem The number of the board's e-mail conference.
if not defined CONFTALY_CONFERENCE set "CONFTALY_CONFERENCE=1"
rem The report's options after -e, as conftaly.txt has them: -sa, -sn or
rem -sv, -c, -l, -z, -mN.
if not defined CONFTALY_OPTIONS set "CONFTALY_OPTIONS=-sv -c"
rem The program: the one beside this file.
if not defined CONFTALY set "CONFTALY=%~dp0conftaly.exe"
rem The log of what went to standard error.
if not defined CONFTALY_LOG set "CONFTALY_LOG=%CONFTALY_BULLETIN%.log"
rem "yes": each report's tallies also go to the ledger conftaly.csv (-t),
rem from which talychart draws the traffic over time.
if not defined CONFTALY_LEDGER set "CONFTALY_LEDGER=no"
rem A page of the ledger's charts to write after each new report
rem (talychart), beside the bulletin, say; unset: none.  It keeps the ledger
rem too.  The program: the one beside conftaly.
if not defined CONFTALY_TALYCHART for %%I in ("%CONFTALY%") do set "CONFTALY_TALYCHART=%%~dpItalychart.exe"
rem A second bulletin, of the ledger's traffic (talychart --bulletin: the
rem month's messages and busiest conferences against the month before), to
rem write after each new report, beside the first one, say; unset: none.
rem It keeps the ledger too.  Its options: -b day|week|month, -n N, -c.
if not defined CONFTALY_TRAFFIC_OPTIONS set "CONFTALY_TRAFFIC_OPTIONS=-c"
rem "sysop": conftaly writes the "Couldn't locate conference" lines to
rem standard error, which goes to the log, not into the bulletin.
if not defined CONFTALY_LACKING set "CONFTALY_LACKING=bulletin"
rem Days without a gateway run after which conftaly tells the date of the
rem last one on standard error, and the job ends with 69; 0: never.  conftaly
rem reads both from the environment.
if not defined CONFTALY_SILENCE_DAYS set "CONFTALY_SILENCE_DAYS=2"

set "me=%~nx0"
set "home=%~dp0"
rem What the run has to say, put together at :done: a line before and one
rem after conftaly's output, the file of what went to its standard error,
rem and the file whose "Couldn't locate" lines are counted.
set "code=0"
set "before="
set "report="
set "after="
set "errors="
set "lacksource="
set "lacking=0"
set "new="
set "tnew="
set "err="

rem Tested first, without "||": what cd gives back is not the same in every
rem cmd.  A folder is told by its attributes: some cmd find "NAME\" for a
rem file as well.
set "attr=-"
for %%I in ("%CONFTALY_DIR%") do set "attr=%%~aI"
if not "%attr:~0,1%"=="d" goto nodir
cd /d "%CONFTALY_DIR%"
rem move would put the report inside a folder, where no caller sees it.
set "attr=-"
for %%I in ("%CONFTALY_BULLETIN%") do set "attr=%%~aI"
if "%attr:~0,1%"=="d" goto isfolder
rem The scratch files beside the bulletin, so that the move is a rename on
rem one drive and the board never shows half a report.  Standard output
rem has CR LF line ends already.  They are made before conftaly runs: a
rem folder that cannot be written stops the job before conftaly.his moves on.
set "new=%CONFTALY_BULLETIN%.new"
set "err=%CONFTALY_BULLETIN%.err"
if exist "%new%" del "%new%"
if exist "%new%" goto nonew
type nul >"%new%"
if not exist "%new%" goto nonew
type nul >"%err%"
if not exist "%err%" goto nonew
set "ledger="
if /i "%CONFTALY_LEDGER%"=="yes" set "ledger=-t"
if defined CONFTALY_CHART set "ledger=-t"
if defined CONFTALY_TRAFFIC set "ledger=-t"
"%CONFTALY%" -e%CONFTALY_CONFERENCE% %CONFTALY_OPTIONS% %ledger% >"%new%" 2>"%err%"
set "status=%ERRORLEVEL%"
rem conftaly's line on a gateway without a run for too long.
set "silent="
find "conftaly: no gateway run for more than " <"%err%" >nul
if not errorlevel 1 set "silent=1"
if "%status%"=="0" goto replace
rem A whole report all the same: the bulletin takes it, the status goes on.
if "%status%"=="20" set "code=20"
if "%status%"=="20" goto replace
if "%status%"=="21" set "code=21"
if "%status%"=="21" goto replace
if "%status%"=="11" goto silence
set "code=%status%"
set "report=%new%"
set "after=conftaly -e%CONFTALY_CONFERENCE% ended with exit status %status%; %CONFTALY_BULLETIN% is kept"
goto done

:replace
move /y "%new%" "%CONFTALY_BULLETIN%" >nul 2>>"%err%"
set "lacksource=%CONFTALY_BULLETIN%"
if not exist "%new%" goto chart
rem conftaly.his has moved on already: the next report starts after this
rem one, so this one goes to whoever reads the job's errors.
set "code=73"
set "before=could not write %CONFTALY_BULLETIN%; the report was:"
set "report=%new%"
set "lacksource=%new%"
goto done

:silence
if defined silent set "code=69"
goto done

:chart
rem The page of the traffic over time, from the ledger as it now stands;
rem talychart keeps the old page whole when the new one cannot be made.
if not "%code%"=="0" goto done
if not defined CONFTALY_CHART goto traffic
"%CONFTALY_TALYCHART%" conftaly.csv -o "%CONFTALY_CHART%" 2>>"%err%"
set "drawn=%ERRORLEVEL%"
if "%drawn%"=="0" goto traffic
set "code=70"
if "%drawn%"=="2" set "code=66"
if "%drawn%"=="3" set "code=73"
set "after=talychart could not draw %CONFTALY_CHART% (exit status %drawn%); the old page is kept"
goto done

:traffic
rem The traffic bulletin from the ledger as it now stands, written beside
rem it and moved onto it whole (talychart's standard output has CR LF
rem here); the old one stays when the new one cannot be made.
if not defined CONFTALY_TRAFFIC goto silence
set "tnew=%CONFTALY_TRAFFIC%.new"
if exist "%tnew%" del "%tnew%"
type nul >"%tnew%" 2>>"%err%"
if not exist "%tnew%" goto notraffic
"%CONFTALY_TALYCHART%" --bulletin conftaly.csv %CONFTALY_TRAFFIC_OPTIONS% >"%tnew%" 2>>"%err%"
set "written=%ERRORLEVEL%"
if not "%written%"=="0" goto nobulletin
move /y "%tnew%" "%CONFTALY_TRAFFIC%" >nul 2>>"%err%"
if not exist "%tnew%" goto silence
:notraffic
set "code=73"
set "after=could not write %CONFTALY_TRAFFIC%; the old traffic bulletin is kept"
goto done

:nobulletin
set "code=70"
if "%written%"=="2" set "code=66"
if "%written%"=="3" set "code=73"
set "after=talychart could not write the traffic bulletin %CONFTALY_TRAFFIC% (exit status %written%); the old one is kept"
goto done

:nodir
set "code=66"
set "before=no folder %CONFTALY_DIR% (conftaly's, with conftaly.dir); %CONFTALY_BULLETIN% is kept"
goto done

:isfolder
set "code=73"
set "before=could not write %CONFTALY_BULLETIN%: it is a folder"
goto done

:nonew
set "code=73"
set "before=could not write %new%; %CONFTALY_BULLETIN% is kept"
goto done

:done
if defined err if exist "%err%" for %%F in ("%err%") do if %%~zF gtr 0 set "errors=%err%"
if defined lacksource for /f "delims=" %%L in ('find "Couldn't locate conference" ^<"%lacksource%"') do set /a lacking+=1
set "tell="
if not "%code%"=="0" set "tell=1"
if defined errors set "tell=1"
if %lacking% gtr 0 set "tell=1"
if defined tell call :tell
if defined new if exist "%new%" del "%new%"
if defined tnew if exist "%tnew%" del "%tnew%"
if defined err if exist "%err%" del "%err%"
exit /b %code%

rem Standard error, then the log; the log beside this file when the one
rem beside the bulletin did not grow (no folder, no right to write there).
:tell
call :entry >&2
set "logsize="
for %%F in ("%CONFTALY_LOG%") do set "logsize=%%~zF"
for %%F in ("%CONFTALY_LOG%") do if exist "%%~dpF" call :entry dated >>"%CONFTALY_LOG%"
set "grown="
for %%F in ("%CONFTALY_LOG%") do if not "%%~zF"=="%logsize%" set "grown=1"
if not defined grown call :entry dated >>"%home%conftaly-nightly.log"
exit /b 0

:entry
if "%~1"=="dated" echo %DATE% %TIME% %me%: exit status %code%
if defined errors type "%errors%"
rem Texts with paths are echoed on lines of their own: after an "if", some
rem cmd take a "(" in them for the start of a block.
if not defined before goto entryreport
echo %me%: %before%
:entryreport
if defined report type "%report%"
if not defined after goto entrylacking
echo %me%: %after%
:entrylacking
if %lacking% equ 0 exit /b 0
if %lacking% equ 1 echo %me%: 1 conference in the gateway's log is not on the board, so the report leaves its messages out:
if %lacking% gtr 1 echo %me%: %lacking% conferences in the gateway's log are not on the board, so the report leaves their messages out:
for /f "delims=" %%L in ('find "Couldn't locate conference" ^<"%lacksource%"') do echo   %%L
exit /b 0
