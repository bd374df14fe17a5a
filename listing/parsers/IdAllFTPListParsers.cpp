// The one ordered registration table. A listing that two parsers would recognise goes to the one
// listed first, so the order below is part of the behaviour.
#include "listing/parsers/IdAllFTPListParsers.h"

#include "listing/IdFTPListParseBase.h"
// One include per parser unit, in table order.
#include "listing/parsers/IdFTPListParseVMS.h"
#include "listing/parsers/IdFTPListParseWindowsNT.h"
#include "listing/parsers/IdFTPListParseVSE.h"
#include "listing/parsers/IdFTPListParseVM.h"
#include "listing/parsers/IdFTPListParseWinQVTNET.h"
#include "listing/parsers/IdFTPListParseWfFTP.h"
#include "listing/parsers/IdFTPListParseUnix.h"
#include "listing/parsers/IdFTPListParseTandemGuardian.h"
#include "listing/parsers/IdFTPListParseTOPS20.h"
#include "listing/parsers/IdFTPListParseStercomUnixEnt.h"
#include "listing/parsers/IdFTPListParseStercomOS390Exp.h"
#include "listing/parsers/IdFTPListParseSuperTCP.h"
#include "listing/parsers/IdFTPListParseOS2.h"
#include "listing/parsers/IdFTPListParseMPEiX.h"
#include "listing/parsers/IdFTPListParseNovellNetwarePSU.h"
#include "listing/parsers/IdFTPListParseNovellNetware.h"
#include "listing/parsers/IdFTPListParseDistinctTCPIP.h"
#include "listing/parsers/IdFTPListParseChameleonNewt.h"
#include "listing/parsers/IdFTPListParseNCSAForMACOS.h"
#include "listing/parsers/IdFTPListParseMusic.h"
#include "listing/parsers/IdFTPListParseHellSoft.h"
#include "listing/parsers/IdFTPListParseEPLF.h"
#include "listing/parsers/IdFTPListParseCiscoIOS.h"
#include "listing/parsers/IdFTPListParseBullGCOS8.h"
#include "listing/parsers/IdFTPListParseBullGCOS7.h"
#include "listing/parsers/IdFTPListParseStratusVOS.h"
#include "listing/parsers/IdFTPListParseAS400.h"
#include "listing/parsers/IdFTPListParseTSXPlus.h"
#include "listing/parsers/IdFTPListParseNCSAForDOS.h"
#include "listing/parsers/IdFTPListParseKA9Q.h"
#include "listing/parsers/IdFTPListParseMicrowareOS9.h"
#include "listing/parsers/IdFTPListParseXecomMicroRTOS.h"
#include "listing/parsers/IdFTPListParseVxWorks.h"
#include "listing/parsers/IdFTPListParseMVS.h"

namespace vekftp {

const std::vector<TIdFTPListParseClass>& ListParserTable()
{
    static const std::vector<TIdFTPListParseClass> table = {
        &ParserClass<TIdFTPLPNList>(), //  1 NLIST
        &ParserClass<TIdFTPLPMList>(), //  2 MLST
        &ParserClass<TIdFTPLPMicrowareOS9>(), //  3 MicroWare OS-9
        &ParserClass<TIdFTPLPVMS>(), //  4 VMS
        &ParserClass<TIdFTPLPXecomMicroRTOS>(), //  5 Xercom Micro RTOS
        &ParserClass<TIdFTPLPWindowsNT>(), //  6 Windows NT
        &ParserClass<TIdFTPLPWinQVNet>(), //  7 WinQVT/NET
        &ParserClass<TIdFTPLPWfFTP>(), //  8 WfFTP
        &ParserClass<TIdFTPLPVxWorks>(), //  9 Wind River VxWorks
        &ParserClass<TIdFTPLPVSELibrary>(), // 10 VSE:  Library
        &ParserClass<TIdFTPLPVSEPowerQueue>(), // 11 VSE:  PowerQueue
        &ParserClass<TIdFTPLPVSERootDir>(), // 12 VSE:  Root Directory
        &ParserClass<TIdFTPLPVSESubLibrary>(), // 13 VSE:  Sublibrary
        &ParserClass<TIdFTPLPVSEVSAMCatalog>(), // 14 VSE:  VSAM Catalog
        &ParserClass<TIdFTPLPVSEVTOC>(), // 15 VSE:  VTOC
        &ParserClass<TIdFTPLVirtualReader>(), // 16 VM Virtual Reader
        &ParserClass<TIdFTPLPVMBFS>(), // 17 VM/BFS
        &ParserClass<TIdFTPLPVMCMS>(), // 18 VM/CMS
        &ParserClass<TIdFTPLPUnix>(), // 19 Unix
        &ParserClass<TIdFTPLPUnitree>(), // 20 Unitree
        &ParserClass<TIdFTPLPTandemGuardian>(), // 21 Tandem NonStop Guardian
        &ParserClass<TIdFTPLPTSXPlus>(), // 22 TSX+
        &ParserClass<TIdFTPLPTOPS20>(), // 23 TOPS20
        &ParserClass<TIdFTPLPSuperTCP>(), // 24 SuperTCP
        &ParserClass<TIdFTPLPStratusVOS>(), // 25 Stratus VOS
        &ParserClass<TIdFTPLPSterCommEntUx>(), // 26 CONNECT:Enterprise for UNIX
        &ParserClass<TIdFTPLPSterCommEntUxNS>(), // 27 CONNECT:Enterprise for UNIX$$
        &ParserClass<TIdFTPLPSterCommEntUxRoot>(), // 28 CONNECT:Enterprise for UNIX ROOT
        &ParserClass<TIdFTPLPSterCommExpOS390>(), // 29 Connect:Express for OS/390
        &ParserClass<TIdFTPLPOS2>(), // 30 OS/2
        &ParserClass<TIdFTPLPNetwarePSUDos>(), // 31 Novell Netware Print Services for Unix:  DOS Namespace
        &ParserClass<TIdFTPLPNetwarePSUNFS>(), // 32 Novell Netware Print Services for Unix:  NFS Namespace
        &ParserClass<TIdFTPLPNovellNetware>(), // 33 Novell Netware
        &ParserClass<TIdFTPLPNCSAforMACOS>(), // 34 NCSA for MACOS
        &ParserClass<TIdFTPLPNCSAforDOS>(), // 35 NCSA for MS-DOS (CU/TCP)
        &ParserClass<TIdFTPLPMusic>(), // 36 MUSIC/SP
        &ParserClass<TIdFTPLPMVS>(), // 37 MVS
        &ParserClass<TIdFTPLPMVSPartitionedDataSet>(), // 38 MVS:  Partitioned Data Set
        &ParserClass<TIdFTPLPMVSJESInterface1>(), // 39 MVS:  JES Queue Interface 1
        &ParserClass<TIdFTPLPMVSJESInterface2>(), // 40 MVS:  JES Queue Interface 2
        &ParserClass<TIdFTPLPMPiX>(), // 41 MPE/iX:  LISTF
        &ParserClass<TIdFTPLPMPiXWithPOSIX>(), // 42 MPE/iX:  With POSIX
        &ParserClass<TIdFTPLPKA9Q>(), // 43 KA9Q
        &ParserClass<TIdFTPLPHellSoft>(), // 44 Hellsoft
        &ParserClass<TIdFTPLPEPLF>(), // 45 EPLF
        &ParserClass<TIdFTPLPDistinctTCPIP>(), // 46 Distinct TCP/IP
        &ParserClass<TIdFTPLPCiscoIOS>(), // 47 Cisco IOS
        &ParserClass<TIdFTPLPChameleonNewt>(), // 48 NetManage Chameleon/Newt
        &ParserClass<TIdFTPLPGOS8>(), // 49 Bull GCOS8
        &ParserClass<TIdFTPLPGOS7>(), // 50 Bull GCOS7
        &ParserClass<TIdFTPLPAS400>(), // 51 AS400
    };
    return table;
}

} // namespace vekftp
