; SPDX-License-Identifier: GPL-3.0-or-later
; The Windows installer, made by scripts/build-windows from the folder it stages for the zip:
;
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.1.0 -DSTAGE=<folder> -DUNINSTALL_LIST=<file.nsh> \
;            -DOUTFILE=<installer.exe> installer.nsi
;
; UNINSTALL_LIST holds a Delete line for every file of STAGE and an RMDir line for every folder, the
; deepest first, so that the uninstaller removes exactly what was installed and nothing a user put
; beside it.
;
; For the current user only, without administrator rights. Silent with /S, installing and
; uninstalling; a silent uninstall keeps the downloaded rank data unless /DELETEDATA is given.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define PRODUCT "Quorvane"
!define PUBLISHER "Harrowmint"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvane"
!define LAUNCHER "quorvane-launch.exe"
!define MENU "$SMPROGRAMS\Quorvane"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Quorvane"
; A later version goes where the earlier one is, wherever the user put it.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=2052 "LegalCopyright" "GPL-3.0-or-later"

!define MUI_ICON "${__FILEDIR__}/quorvane.ico"
!define MUI_UNICON "${__FILEDIR__}/quorvane.ico"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "本向导将在您的计算机上安装 ${PRODUCT} ${VERSION}:网站世界排名和中国排名批量查询工具。$\r$\n$\r$\n只为当前用户安装,不需要管理员权限。$\r$\n$\r$\n单击“下一步”继续。"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${LAUNCHER}"
!define MUI_FINISHPAGE_RUN_TEXT "运行 ${PRODUCT}"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\自述.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "查看自述"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}/LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"

; 1 when the uninstaller runs for an installer that replaces it: the user's data stays, unasked.
Var Upgrading

; The earlier version's own uninstaller knows which files it put there; files this version no
; longer has go with it. It keeps the user's data and settings, which live elsewhere anyway.
Function RemovePrevious
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\uninstall.exe"
        DetailPrint "删除旧版本: $0"
        ExecWait '"$0\uninstall.exe" /S /UPGRADE _?=$0'
        ; Run in place (_?=), it cannot remove itself.
        Delete "$0\uninstall.exe"
        RMDir "$0"
    ${EndIf}
FunctionEnd

Section "${PRODUCT}" SecProgram
    SectionIn RO
    Call RemovePrevious

    SetOutPath "$INSTDIR"
    File /r "${STAGE}/*"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; Shortcuts start in the program's folder (the output path).
    SetOutPath "$INSTDIR"
    CreateDirectory "${MENU}"
    CreateShortcut "${MENU}\Quorvane.lnk" "$INSTDIR\${LAUNCHER}" "" "$INSTDIR\${LAUNCHER}" 0 \
        SW_SHOWNORMAL "" "查询网站的世界排名和中国排名"
    CreateShortcut "${MENU}\更新排名数据.lnk" "$INSTDIR\${LAUNCHER}" "--update-data" \
        "$INSTDIR\${LAUNCHER}" 0 SW_SHOWNORMAL "" "下载当前的排名数据"
    ; The rank table exporter's dialog, which the launcher opens.
    CreateShortcut "${MENU}\导出排名表.lnk" "$INSTDIR\${LAUNCHER}" "--export" \
        "$INSTDIR\${LAUNCHER}" 0 SW_SHOWNORMAL "" "把域名列表的排名导出为表格"
    CreateShortcut "${MENU}\卸载 Quorvane.lnk" "$INSTDIR\uninstall.exe"

    ; Apps & features.
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${LAUNCHER},0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "桌面快捷方式" SecDesktop
    SetOutPath "$INSTDIR"
    CreateShortcut "$DESKTOP\Quorvane.lnk" "$INSTDIR\${LAUNCHER}" "" "$INSTDIR\${LAUNCHER}" 0 \
        SW_SHOWNORMAL "" "查询网站的世界排名和中国排名"
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "查询窗口、排名服务和随附的示例排名列表。"
    !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} "在桌面上放一个 ${PRODUCT} 的快捷方式。"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function un.onInit
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/UPGRADE" $R1
    ${IfNot} ${Errors}
        StrCpy $Upgrading 1
    ${EndIf}
FunctionEnd

; Asks whether the downloaded rank data and the settings go too; kept unless the user says so. A
; silent uninstall keeps them, unless /DELETEDATA is given.
Function un.RemoveDataIfAsked
    ${If} $Upgrading == 1
        Return
    ${EndIf}
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/DELETEDATA" $R1
    ${If} ${Errors}
        MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
            "是否同时删除已下载的排名数据和设置?$\r$\n$\r$\n它们在 $LOCALAPPDATA\Quorvane 中。选“否”则保留,以后重新安装 ${PRODUCT} 时仍可使用。" \
            /SD IDNO IDYES remove
        Return
    ${EndIf}
remove:
    ${If} "$LOCALAPPDATA" != ""
        DetailPrint "删除排名数据: $LOCALAPPDATA\Quorvane"
        RMDir /r "$LOCALAPPDATA\Quorvane"
    ${EndIf}
    ; The launcher's own setting (the data offer's reminder).
    Delete "$APPDATA\quorvane\launcher.ini"
    RMDir "$APPDATA\quorvane"
FunctionEnd

Section "Uninstall"
    !include "${UNINSTALL_LIST}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"

    Delete "${MENU}\Quorvane.lnk"
    Delete "${MENU}\更新排名数据.lnk"
    Delete "${MENU}\导出排名表.lnk"
    Delete "${MENU}\卸载 Quorvane.lnk"
    RMDir "${MENU}"
    Delete "$DESKTOP\Quorvane.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"

    Call un.RemoveDataIfAsked
SectionEnd
