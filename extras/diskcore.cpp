/*
 * Turns raw disk data into usable facts and handles the query to an online disk catalogue. A model
 * caption and firmware text are matched against a pattern table, compiled once and shared by the
 * whole process, to learn the unit of the drive's power-on count, which ConvertPowerOnToHours then
 * needs. SMART data is read in two steps: ParseSmartDataSector makes the records and
 * ApplySmartThresholds completes them, in that order. For the catalogue, a signature is made
 * first, placed in the query address, and the reply is searched for an id. Apart from the compiled
 * table, nothing is kept between calls.
 */
#include "extras/diskcore.h"

#include <string.h>
#include <wchar.h>

#include <bitset>
#include <regex>
#include <vector>

#include "module/formats/digest.h"

// Rows are tried in order: a firmware-specific row comes before the general
// row of the same model, and the last row takes every disk.
const DiskModelRow DiskModelTable[kDiskModelRowCount] = {
    {1, L"^ST9(20|28|40|48)11A$", L".*"},
    {1, L"^ST9(2014|3015|4019)A$", L".*"},
    {1, L"^ST9(10082[25]|808210|60821|50212|402113|30219)A$", L".*"},
    {1, L"^ST9(808211|60822|408114|308110|120821|10082[34]|8823|6812|4813|3811)AS?$", L".*"},
    {1, L"^ST9(4|6|8|10|12|16)08(15|28|22|21)AS?$", L".*"},
    {1, L"^ST9(4081[45]|6081[35]|8081[15]|100828|120822|160821)AB$", L".*"},
    {1, L"^ST9(160821|10021|80825|6023|4015)AS?$", L".*"},
    {1, L"^ST9(80813|100821|120823|160823|200420)ASG?$", L".*"},
    {1, L"^ST3(2110|3221|4321|6531|8641)A$", L".*"},
    {1, L"^ST3(10014A(CE)?|20014A)$", L".*"},  // 10
    {1, L"^ST3(30012|40012|60012|80022|120020)A$", L".*"},
    {1, L"^ST3(8002|6002|4081|3061|2041)0A$", L".*"},
    {1, L"^ST3(40823|30621|20413|15311|10211)A$", L".*"},
    {1, L"^ST3(2112|4311|6421|8421)A$", L".*"},
    {1, L"^ST3(8410|4313|17221|13021)A$", L".*"},
    {1, L"^ST3(20423|15323|10212)A$", L".*"},
    {1, L"^ST3(3063|2042|1532|1021)0A$", L".*"},
    {1, L"^ST3(40824|30620|20414|15310|10215)A$", L".*"},
    {1, L"^ST3(20011|30011|40016|60021|80021)A$", L".*"},
    {1, L"^ST3(12002(3A|4A|9A|3AS)|800(23A|15A|23AS)|60(015A|210A)|40017A)$", L".*"},  // 20
    {1, L"^ST340015A$", L".*"},
    {1,
     L"^ST3(200021A|200822AS?|16002[13]AS?|12002[26]AS?|1[26]082[78]AS|8001[13]AS?|80817AS|60014A|40111AS|40014AS?)$",
     L".*"},
    {1, L"^ST3(400[68]32|300[68]31|250[68]23|200826)AS?$", L".*"},
    {1,
     L"^ST3(500[68]41|400[68]33|300[68]22|250[68]24|250[68]24|200827|160[28]1[12]|120814|120[28]13|80[28]110?|402111)"
     L"AS?$",
     L".*"},
    {1, L"^ST3(750[68]40|500[68]30|400[68]20|320[68]20|300[68]20|250[68]20|200820|160[2|8]15|80[2|8]15)AS?$", L".*"},
    {1, L"^ST3(32061|500[368]2|750[36]3|1000[36]4)[03]AS?$", L".*"},
    {1, L"^ST3(250[68]2|32062|40062|50063|75064)0NS$", L".*"},
    {1, L"^ST3(17240|13030|10231|8420|4310)A$", L".*"},
    {1, L"^ST3(1724|1303|1023|842|431)2A$", L".*"},
    {1, L"^ST3(250623|250823|400632|400832|250824|250624|400633|400833|500641|500841)NS$", L".*"},  // 30
    {1, L"^ST.*", L".*"},
    {1, L"^(IBM-)?IC35L0[12346]0AVER07", L".*"},
    {1, L"^(IBM-)?DTLA-30[57]0[123467][05]", L".*"},
    {1, L"^IBM-DTTA-3(7101|7129|7144|5032|5043|5064|5084|5101|5129|5168)0$", L".*"},
    {1, L"^IBM-DJNA-3(5(101|152|203|250)|7(091|135|180|220))0$", L".*"},
    {1, L"^IBM-DTCA-2(324|409)0$", L".*"},
    {1, L"^IBM-DARA-2(25|18|15|12|09|06)000$", L".*"},
    {1, L"^(IBM-)?IC25(T048ATDA05|N0(30|20|15|12|10|07|06|05)ATDA04)-.$", L".*"},
    {1, L"^IBM-DJSA-2(32|30|20|10|05)$", L".*"},
    {1, L"^IBM-DKLA-2(216|324|432)0$", L".*"},  // 40
    {1, L"^IBM-DPTA-3(5(375|300|225|150)|7(342|273|205|136))0$", L".*"},
    {1, L"^(IBM-)?IC25(T060ATC[SX]05|N0[4321]0ATC[SX]04)-.$", L".*"},
    {1, L"^(IBM-)?IC25N0[42]0ATC[SX]05-.$", L""},
    {1, L"^(IBM-)?IC35L((020|040|060|080|120)AVVA|0[24]0AVVN)07-[01]$", L".*"},
    {1, L"^(IBM-)?IC35L(030|060|090|120|180)AVV207-[01]$", L".*"},
    {1, L"^IBM-DCYA-214000$", L".*"},
    {1, L"^IBM-DTNA-2(180|216)0$", L".*"},
    {1, L"^(IBM-)?IC25N0[42]0ATC[SX]05-.$", L".*"},
    {1, L"^IBM.*", L".*"},
    {1, L"^Hitachi IC35L0[12346]0AVER07", L".*"},  // 50
    {2, L"^HITACHI_DK14FA-20B$", L".*"},
    {2, L"^HITACHI_DK13FA-40B$", L".*"},
    {2, L"^HITACHI_DK23..-..B?$", L".*"},
    {2, L"^(HITACHI_DK23FA-20J|HTA422020F9AT[JN]0)$", L".*"},
    {1, L"^Hitachi IC25(T048ATDA05|N0(30|20|15|12|10|07|06|05)ATDA04)-.$", L".*"},
    {1, L"^Hitachi IC25(T060ATC[SX]05|N0[4321]0ATC[SX]04)-.$", L".*"},
    {1, L"^Hitachi IC25N0[42]0ATC[SX]05-.$", L".*"},
    {1, L"^(Hitachi )?IC25N0[23468]0ATMR04-.$", L".*"},
    {1, L"^(Hitachi )?HTS5480[8642]0M9AT00$", L".*"},
    {1, L"^(Hitachi )?HTS5410[1864]0G9(AT|SA)00$", L".*"},  // 60
    {1, L"^(Hitachi )?HTE541040G9(AT|SA)00$", L".*"},
    {1, L"^(Hitachi )?HTS421260H9AT00$", L".*"},
    {2, L"^(Hitachi )?HTC426040G9AT00$", L".*"},
    {1, L"^(Hitachi )?HTS5416([468]0|1[26])J9(AT|SA)00$", L".*"},
    {1, L"^(Hitachi )?HTS726060M9AT00$", L".*"},
    {1, L"^(Hitachi )?HTS7210[168]0G9(AT|SA)00$", L".*"},
    {1, L"^(Hitachi )?HTE7210[168]0G9(AT|SA)00$", L".*"},
    {1, L"^(Hitachi )?HTE7260[46]0M9AT00$", L".*"},
    {1, L"^(Hitachi )?HDS7280([48]0PLAT20|(40)?PLA320|80PLA380)", L".*"},
    {1, L"^(Hitachi )?HDS7225((40|80|12|16)VLAT20|(12|16|25)VLAT80|(80|12|16|25)VLSA80)$", L".*"},  // 70
    {1, L"^(Hitachi )?HDT7225((25|20|16)DLA(T80|380))$", L".*"},
    {1, L"^(Hitachi )?HDS724040KL(AT|SA)80$", L".*"},
    {1, L"^(Hitachi )?HDS725050KLA(360|T80)$", L".*"},
    {1, L"^(Hitachi )?HTS4240[234]0M9AT00$", L".*"},
    {1, L"^(Hitachi )?HTS5412(60|80|10|12)H9(AT|SA)00$", L".*"},
    {1, L"^(Hitachi )?HGST HTS721010A9E630$", L".*"},
    {1, L"^(Hitachi )?HDT7250(25|32|40|50)VLA(360|380|T80)$", L".*"},
    {1, L"^(Hitachi )?HDS7216(80|16)PLA[3T]80$", L".*"},
    {1, L"^(Hitachi )?HDS7210(75|10)KLA330$", L".*"},
    {1, L"^(Hitachi )?HUA7210(50|75|10)KLA330$", L".*"},  // 80
    {1, L"^(Hitachi )?HTS5425(80|12|16|20|25)K9(A3|SA)00$", L".*"},
    {1, L"^(Hitachi )?HGST HTS5450(50|40|32|25|16|12)B9A3(00|01)$", L".*"},
    {1, L"^(Hitachi )?HGST HTS5450(50|32|25)A7E3(80|81)$", L".*"},
    {1, L"^(HGST|HDT|HDS|HDT|HUA|HTS)", L".*"},
    {1, L"^Hitachi.*", L".*"},
    {1, L"^WDC WD([2468]00E|1[26]00A)B-.*$", L".*"},
    {1, L"^WDC WD(2|3|4|6|8|10|12|16|18|20|25)00BB-.*$", L".*"},
    {1, L"^WDC WD(3|4|6)00AB-.*$", L".*"},
    {1, L"^WDC WD...?AA(-.*)?$", L".*"},
    {1, L"^WDC WD...BA$", L".*"},  // 90
    {1, L"^WDC AC(125|143|232|243|251|364|384)00.?", L".*"},
    {1, L"^WDC WD(4|8|20|32)00BD-.*$", L".*"},
    {1, L"^WDC WD((4|6|8|10|12|16|18|20|25|30|32)00JB|(12|20|25)00PB)-.*$", L".*"},
    {1, L"^WDC WD((4|8|12|16|20|25|32)00J[DB]|(12|16|20|25|30|32)00JS|(16|25|32|40|50)00AAJS|(40|50)00AAJB)-.*$",
     L".*"},
    {1, L"^WDC WD((25|32|40|50)00AAKS|(40|50)00AAKB)-.*$", L".*"},
    {1, L"^WDC WD((12|16|25|32)00(SD|SB|YS)|2500YD|4000Y[RS]|5000YS)-.*$", L".*"},
    {1, L"^WDC WD((360|740|800)GD|(360|740|1500)ADFD)-.*$", L".*"},
    {1, L"^WDC WD((25|16|12|10|8|6|4)00(UE|VE|BEAS|BEVS))-.*$", L".*"},
    {2, L"^WDC WD5003ABYX-*$", L".*"},
    {1, L"^WDC WD.*", L".*"},  // 100
    {1, L"^WD.*", L".*"},
    {1, L"^QUANTUM BIGFOOT TS10.0A$", L".*"},
    {1, L"^QUANTUM FIREBALLlct15 [123]0$", L".*"},
    {1, L"^QUANTUM FIREBALLlct20 [234]0$", L".*"},
    {1, L"^QUANTUM FIREBALL CX10.2A$", L".*"},
    {1, L"^QUANTUM FIREBALLP LM(10.2|15|20.5|30)$", L".*"},
    {1, L"^QUANTUM FIREBALL CR(4.3|8.4)A$", L".*"},
    {1, L"^QUANTUM FIREBALLP AS(10.2|20.5|30.0|40.0)$", L".*"},
    {1, L"^QUANTUM FIREBALL EX6.4A$", L".*"},
    {1, L"^QUANTUM FIREBALL ST(3.2|4.3)A$", L".*"},  // 110
    {1, L"^QUANTUM FIREBALL EX3.2A$", L".*"},
    {1, L"^QUANTUM FIREBALLP KX27.3$", L".*"},
    {1, L"^QUANTUM FIREBALLP KA(9|10).1$", L".*"},
    {1, L"^QUANTUM FIREBALL SE4.3A$", L".*"},
    {3, L"^SAMSUNG SV4012H", L"RM100-.*"},
    {3, L"^SAMSUNG SV4012H", L".*"},
    {3, L"^SAMSUNG SV0412H", L".*"},
    {3, L"^SAMSUNG SV1204H", L".*"},
    {3, L"^SAMSUNG SV0602H", L".*"},
    {1, L"^SAMSUNG SV0322A", L".*"},  // 120
    {3, L"^SAMSUNG SP40A2H", L"^RR100-07$"},
    {3, L"^SAMSUNG SP8004H", L"^QW100-61$"},
    {1, L"^SAMSUNG HD(250KD|(30[01]|320|40[01])L[DJ])", L".*"},
    {1, L"^SAMSUNG SP(16[01]3|2[05][01]4)[CN]", L".*"},
    {1, L"^SAMSUNG HD(080H|120I|160J)J", L".*"},
    {1, L"^SAMSUNG SP(0451|08[0124]2|12[0145]3|16[0145]4)[CN]", L"^BH100-..$"},
    {3, L"^SAMSUNG SP(0451|08[0124]2|12[0145]3|16[0145]4)[CN]", L"^UR100-..$"},
    {1, L"^SAMSUNG SP(0451|08[0124]2|12[0145]3|16[0145]4)[CN]", L"^WA100-..$"},
    {3, L"^SAMSUNG SP(0451|08[0124]2|12[0145]3|16[0145]4)[CN]", L"^TK200-..$"},
    {3, L"^SAMSUNG SP(0451|08[0124]2|12[0145]3|16[0145]4)[CN]", L"^TK100-..$"},  // 130
    {1, L"^SAMSUNG SP(0451|08[0124]2|12[0145]3|16[0145]4)[CN]", L"^TK.00-..$"},
    {1, L"^SAMSUNG SP(0451|08[0124]2|12[0145]3|16[0145]4)[CN]", L"^BV100-..$"},
    {3, L"^SAMSUNG SP(0451|08[0124]2|12[0145]3|16[0145]4)[CN]", L".*-(2[6789]|3[0-9])$"},
    {1, L"SAMSUNG HD(080G|160H|252K|32[01][KH]|402L|50[01][LI])J", L".*"},
    {3, L"SAMSUNG HD(082GJ|16[12]HJ)(/CNG)?", L"^GF100-..$"},
    {1, L"SAMSUNG HD(082GJ|16[12]HJ)(/CNG)?", L".*"},
    {1, L"SAMSUNG HD(300|400)LD", L".*"},
    {1, L"SAMSUNG HD103UJ", L".*"},
    {1, L"^SAMSUNG HM(04|08|12|16|25)0[HJG][IC](/CNG)?", L"^HH100-..$"},
    {1, L"^SAMSUNG HM(04|08|12|16|25)0[HJG][IC](/CNG)?", L"^AB100-..$"},  // 140
    {1, L"^SAMSUNG HM(04|08|12|16|25)0[HJG][IC](/CNG)?", L"^HC100-..$"},
    {1, L"^SAMSUNG HM(04|08|12|16|25)0[HJG][IC](/CNG)?", L"^LQ100-..$"},
    {1, L"^SAMSUNG HM(04|08|12|16|25)0[HJG][IC](/CNG)?", L"^LP100-..$"},
    {1, L"^SAMSUNG HM(04|08|12|16|25)0[HJG][IC](/CNG)?", L"^HQ100-..$"},
    {1, L"^SAMSUNG HM(04|08|12|16|25)0[HJG][IC](/CNG)?", L"^YF100-..$"},
    {1, L"^SAMSUNG HM(04|08|12|16|25)0[HJG][IC](/CNG)?", L"^2AC.*$"},
    {3, L"^SAMSUNG HM(02|04|08|12|16|25)0[HJG][IC](/CNG)?", L".*"},
    {1, L"^SAMSUNG HM320JI", L".*"},
    {1, L"^SAMSUNG HD(16[12]G|25[12]H|322H|50[12]I|642J|75[23]L|103U)J(/CNG)?$", L".*"},
    {1, L"^SAMSUNG SP1624N", L".*"},  // 150
    {1, L"^SAMSUNG HM(25|50|64)1JI", L".*"},
    {1, L"^SAMSUNG HM160HC", L".*"},
    {1, L"^SAMSUNG HM121HI", L".*"},
    {1, L"^SAMSUNG HD50(2|3)H[IJ]", L".*"},
    {2, L"^SAMSUNG MP0402H", L"^YQ200-..$"},
    {2, L"^SAMSUNG MP0603H", L"^UD100-..$"},
    {1, L"^SAMSUNG MP(0402|0603)H", L".*"},
    {1, L"^SAMSUNG HM320II", L".*"},
    {1, L"^SAMSUNG HM(16|32)1HI", L".*"},
    {1, L"^SAMSUNG HM500J[IJ]", L".*"},  // 160
    {1, L"^SAMSUNG HD2(0|5)0HJ", L".*"},
    {1, L"^SAMSUNG HN-M101MBB", L".*"},
    {2, L"^SAMSUNG MMCRE28G5MXP-0VBH1", L".*"},
    {3, L"^SAMSUNG .*$", L".*-2[34]$"},
    {3, L"^SAMSUNG.*", L".*-25$"},
    {3, L"^SAMSUNG.*", L".*-(2[6789]|3[0-9])$"},
    {1, L"^SAMSUNG .*", L".*"},
    {2, L"^Maxtor 2B0(0[468]|1[05]|20)H1$", L".*"},
    {2, L"^Maxtor 2F0[234]0[JL]0$", L".*"},
    {2, L"^Maxtor 8(2160D2|3228D3|3240D3|4320D4|6480D6|8400D8|8455D8)$", L".*"},  // 170
    {2, L"^Maxtor 9(0510D4|0576D4|0648D5|0720D5|0840D6|0845D6|0864D6|1008D7|1080D8|1152D8)$", L".*"},
    {2, L"^Maxtor 9(1(360|350|202)D8|1190D7|10[12]0D6|0840D5|06[48]0D4|0510D3|1(350|202)E8|1010E6|0840E5|0640E4)$",
     L".*"},
    {2, L"^Maxtor 4G(120J6|160J[68])$", L".*"},
    {2, L"^MAXTOR 4K(020H1|040H2|060H3|080H4)$", L".*"},
    {2, L"^MAXTOR 6L0(20[JL]1|40[JL]2|60[JL]3|80[JL]4)$", L".*"},
    {2, L"^Maxtor 9(0512D2|0680D3|0750D3|0913D4|1024D4|1360D6|1536D6|1792D7|2048D8)$", L".*"},
    {2, L"^Maxtor 9(2732U8|2390U7|2049U6|1707U5|1366U4|1024U3|0845U3|0683U2)$", L".*"},
    {2, L"^Maxtor 4D0(20H1|40H2|60H3|80H4)$", L".*"},
    {2, L"^Maxtor 4(R0[68]0[JL]0|R1[26]0L0|A160J0|R120L4)$", L".*"},
    {2, L"^Maxtor (91728D8|91512D7|91303D6|91080D5|90845D4|90645D3|90648D[34]|90432D2)$", L".*"},  // 180
    {2, L"^Maxtor 9(0431U1|0641U2|0871U2|1301U3|1741U4)$", L".*"},
    {2, L"^Maxtor (94091U8|93071U6|92561U5|92041U4|91731U4|91531U3|91361U3|91021U2|90841U2|90651U2)$", L".*"},
    {2, L"^Maxtor (33073U4|32049U3|31536U2|30768U1)$", L".*"},
    {2, L"^Maxtor (93652U8|92739U6|91826U4|91369U3|90913U2|90845U2|90435U1)$", L".*"},
    {2, L"^Maxtor 9(0684U2|1024U2|1362U3|1536U3|2049U4|2562U5|3073U6|4098U8)$", L".*"},
    {2, L"^Maxtor (54098[UH]8|53073[UH]6|52732[UH]6|52049[UH]4|51536[UH]3|51369[UH]3|51024[UH]2)$", L".*"},
    {2, L"^Maxtor 3(1024H1|1535H2|2049H2|3073H3|4098H4)( B)?$", L".*"},
    {2, L"^Maxtor 5(4610H6|4098H6|3073H4|2049H3|1536H2|1369H2|1023H2)$", L".*"},
    {2, L"^Maxtor 9(1023U2|1536U2|2049U3|2305U3|3073U4|4610U6|6147U8)$", L".*"},
    {2, L"^Maxtor 9(1023H2|1536H2|2049H3|2305H3|3073H4|4610H6|6147H8)$", L".*"},  // 190
    {2, L"^Maxtor 5T0(60H6|40H4|30H3|20H2|10H1)$", L".*"},
    {2, L"^Maxtor (98196H8|96147H6)$", L".*"},
    {2, L"^Maxtor 4W(100H6|080H6|060H4|040H3|030H2)$", L".*"},
    {2, L"^Maxtor 6(E0[234]|K04)0L0$", L".*"},
    {2, L"^Maxtor 6(B(30|25|20|16|12|08)0[MPRS]|L(080[MLP]|(100|120)[MP]|160[MP]|200[MPRS]|250[RS]|300[RS]))0$", L".*"},
    {2, L"^Maxtor 6Y((060|080|120|160)L0|(060|080|120|160|200|250)P0|(060|080|120|160|200|250)M0)$", L".*"},
    {2, L"^Maxtor 7Y250[PM]0$", L".*"},
    {2, L"^Maxtor [45]A(25|30|32)0[JN]0$", L".*"},
    {1, L"^Maxtor 6V(080E|160E|200E|250F|300F|320F)0$", L".*"},
    {1, L"^Maxtor 6H[45]00[FR]0$", L".*"},  // 200
    {2, L"^Maxtor 7L(25|30)0[SR]0$", L".*"},
    {1, L"^Maxtor 7V(25|30)0F0$", L".*"},
    {1, L"^Maxtor 7H500F0$", L".*"},
    {1, L"^Maxtor 6G(080L|160[PE])0$", L".*"},
    {1, L"^MAXTOR STM3(40|80|160)[28]1[12]0?AS?$", L".*"},
    {1, L"^MAXTOR STM3(250|320)820AS?$", L".*"},
    {1, L"^ExcelStor (Technology )?J(24|34|36|68|88)0$", L".*"},
    {1, L"^ExcelStor (Technology )?.*", L".*"},
    {4, L"^FUJITSU M1623TAU$", L".*"},
    {4, L"^FUJITSU MHG2...ATU?", L".*"},  // 210
    {4, L"^FUJITSU MHH2...ATU?", L".*"},
    {4, L"^FUJITSU MHJ2...ATU?", L".*"},
    {4, L"^FUJITSU MHK2...ATU?", L".*"},
    {4, L"^FUJITSU MHL2300AT$", L".*"},
    {4, L"^FUJITSU MHM2(20|15|10|06)0AT$", L".*"},
    {4, L"^FUJITSU MHN2...AT$", L".*"},
    {4, L"^FUJITSU MHR2020AT$", L".*"},
    {4, L"^FUJITSU MHR2040AT$", L".*"},
    {4, L"^FUJITSU MHS20[6432]0AT(  .)?$", L".*"},
    {4, L"^FUJITSU MHT2...(AH|AS|AT)U?", L".*"},  // 220
    {2, L"^FUJITSU MHT2...(BH)U?", L".*"},
    {4, L"^FUJITSU MHU2...ATU?", L".*"},
    {1, L"^FUJITSU MHV2...(AH|AS|AT|BH|BS|BT)", L"^892C.*$"},
    {4, L"^FUJITSU MHV2...(AH|AS|AT|BH|BS|BT)", L".*"},
    {4, L"^FUJITSU MP[A-G]3...A[HTEV]U?", L".*"},
    {1, L"^FUJITSU MHW2(04|06|08|10|12|16)0BH$", L".*"},
    {2, L"^FUJITSU MHY21(2|6)0BH$", L"^0085.*$"},
    {1, L"^FUJITSU MHY2(12|16|20|25)0BH$", L".*"},
    {2, L"^FUJITSU MHZ2120BH", L".*"},
    {1, L"^FUJITSU MHY2080BH", L"0000000B"},  // 230
    {2, L"^FUJITSU MHY2(04|06|08|10)0BH$", L".*"},
    {1, L"^FUJITSU .*", L".*"},
    {1,
     L"^TOSHIBA "
     L"MK((6034|4032)GSX|(6034|4032)GAX|(6026|4026|4019|3019)GAXB?|(6025|6021|4025|4021|4018|3021|3018)GAS|(4036|3029)"
     L"GACE?|(4018|3017)GAP)$",
     L".*"},
    {1, L"^TOSHIBA MK(80(25GAS|26GAX|32GAX|32GSX)|10(31GAS|32GAX)|12(33GAS|34G[AS]X)|2035GSS)$", L".*"},
    {1, L"^TOSHIBA MK6022GAX$", L".*"},
    {1, L"^TOSHIBA MK6409MAV$", L".*"},
    {1, L"^TOSHIBA MK2555GSX$", L"^FG0...$"},
    {2, L"^TOSHIBA MK2555GSX$", L".*"},
    {1, L"^TOSHIBA MK1252GSX$", L"^LV0...$"},
    {2, L"^TOSHIBA MK1252GSX$", L".*"},  // 240
    {2, L"^TOSHIBA MK1246GSX$", L"^LB212.$"},
    {1, L"^TOSHIBA MK1246GSX$", L"^LB2...$"},
    {2, L"^TOSHIBA MK1246GSX$", L".*"},
    {2, L"^TOSHIBA MK(25|32)55GSX$", L".*"},
    {2, L"^TOSHIBA MK(25|32|50)65GSX$", L"^GJ002D$"},
    {1, L"^TOSHIBA MK(25|32|50)65GSX$", L"^GJ0...$"},
    {1, L"^TOSHIBA MK(25|32|50)65GSX$", L"^GJ2...$"},
    {2, L"^TOSHIBA MK(25|32|50)65GSX$", L".*"},
    {1, L"^TOSHIBA MK5055GSX$", L"^FG001A$"},
    {2, L"^TOSHIBA MK5055GSX$", L".*"},  // 250
    {1, L"^TOSHIBA MK(16|25|32|50)56GSY$", L"^LH013C$"},
    {1, L"^TOSHIBA MK(16|25|32|50)56GSY$", L"^LH003C$"},
    {1, L"^TOSHIBA MK(16|25|32|50)56GSY$", L"^LH003U$"},
    {2, L"^TOSHIBA MK(16|25|32|50)56GSY$", L".*"},
    {2, L"^TOSHIBA MK6461GSY$", L"MC000D"},
    {2, L"^TOSHIBA MK6461GSY$", L".*"},
    {1, L"^TOSHIBA MK6475GSX$", L"GT001M"},
    {2, L"^TOSHIBA MK6475GSX$", L".*"},
    {2, L"^TOSHIBA MK(16|25|32|50|64)61GSYN$", L".*"},
    {2, L"^TOSHIBA MK2561GSYF$", L".*"},  // 260
    {1, L"^TOS MK3019GAXB SUN30G$", L".*"},
    {1, L"^TOSHIBA MK(32|50)76GSX$", L"GS001C"},
    {2, L"^TOSHIBA MK(32|50)76GSX$", L".*"},
    {1, L"^TOSHIBA MK20(1[678]GAP|(18|23)GAS)$", L".*"},
    {1, L"^TOSHIBA MQ01ABD100$", L"AX001C"},
    {2, L"^TOSHIBA MQ01ABD100$", L".*"},
    {2, L"^TOSHIBA MQ01ABD*", L".*"},
    {1, L"^TOSHIBA .*", L".*"},
    {1, L"^INTEL SSD.*", L".*"},
    {1, L"^KINGSTON .*", L".*"},  // 270
    {1, L"^OCZ .*", L".*"},
    {1, L".*", L".*"},
};

namespace {

// A table pattern compiled once, with what a caption needs before the
// expression is worth running: the literal text every match starts with, or
// nothing to run at all for ".*".
struct CompiledPattern {
  // Stays false when the expression could not be compiled; such a pattern then matches no text.
  bool valid = false;
  // Set only for a pattern that is exactly ".*", which lets MatchesWhole skip the expression for
  // ordinary text.
  bool any = false;
  std::wstring prefix;  // ASCII, upper case
  // `first` may be used to refuse a text only when this is true; otherwise the set may be
  // incomplete.
  bool firstKnown = false;
  std::bitset<128> first;  // the ASCII characters, upper case, a match can start with
  // Compiled to ignore case, which is why the prefix and the first characters are kept in upper
  // case and compared after folding.
  std::wregex re;
};

// wcschr also finds the terminating NUL, so this is true for character 0; callers test for the end
// of the pattern themselves.
bool IsPatternMeta(wchar_t c) { return wcschr(L".[](){}*+?|\\^$", c) != nullptr; }

bool IsQuantifier(wchar_t c) { return c == L'*' || c == L'+' || c == L'?' || c == L'{'; }

// Folds ASCII letters only and does not depend on the locale, so the quick checks give the same
// answer on every system.
wchar_t AsciiUpper(wchar_t c) { return (c >= L'a' && c <= L'z') ? wchar_t(c - L'a' + L'A') : c; }

// The literal run a whole match must start with; empty where an alternation
// at the top can choose another start.
std::wstring LiteralPrefix(const wchar_t* pattern) {
  // The first pass only looks for a '|' outside all groups. Escaped characters and the inside of a
  // class are stepped over, so the '|' in "[2|8]" does not count as an alternation.
  int depth = 0;
  bool inClass = false;
  for (const wchar_t* p = pattern; *p; ++p) {
    if (*p == L'\\' && p[1]) {
      ++p;
    } else if (inClass) {
      inClass = *p != L']';
    } else if (*p == L'[') {
      inClass = true;
    } else if (*p == L'(') {
      ++depth;
    } else if (*p == L')') {
      --depth;
    } else if (*p == L'|' && depth == 0) {
      return std::wstring();
    }
  }
  const wchar_t* p = pattern;
  // The anchor adds no character, and the whole text has to match in any case.
  if (*p == L'^') ++p;
  std::wstring prefix;
  // The run ends at the first special or non-ASCII character: "^SAMSUNG SP(0451|..." yields
  // "SAMSUNG SP", and a pattern that opens with a group yields nothing.
  for (; *p && !IsPatternMeta(*p) && *p < 0x80; ++p) prefix += AsciiUpper(*p);
  // A quantified last letter is not required.
  if (!prefix.empty() && *p && IsQuantifier(*p)) prefix.pop_back();
  // Example: "^WDC WD5003ABYX-*$" is read up to the '*', then loses its '-', because zero of them
  // also match; the prefix is "WDC WD5003ABYX".
  return prefix;
}

// What a match of the sequence at `p` (up to ')' or the end) can start
// with. Unknown once an atom could start with anything ("." or a class) or
// with a non-ASCII letter; nullable when the sequence can match nothing.
struct FirstSet {
  // The defaults describe an empty sequence: nothing unknown in it, and it matches the empty text.
  // Each atom read then narrows that.
  bool known = true;
  bool nullable = true;
  std::bitset<128> chars;
};

FirstSet FirstOf(const wchar_t*& p) {
  FirstSet all;
  all.nullable = false;
  bool anyAlternativeNullable = false;
  for (;;) {
    FirstSet seq;
    // Only atoms up to and including the first one that must take a character can supply the start
    // of a match.
    bool open = true;  // every atom so far may match nothing
    while (*p && *p != L')' && *p != L'|') {
      FirstSet atom;
      atom.nullable = false;
      // Anchors take no character, so they neither add to the set nor close the sequence.
      if (*p == L'^' || *p == L'$') {
        ++p;
        continue;
      } else if (*p == L'(') {
        ++p;
        // The group's result is treated as one atom, so a quantifier after the ')' is applied to
        // it below just as to a single letter.
        atom = FirstOf(p);
        if (*p == L')') ++p;
      } else if (*p == L'.' || *p == L'[' || *p == L'\\' || *p >= 0x80 || IsQuantifier(*p)) {
        // Marked as unknown rather than worked out: this costs a little speed, but can never
        // wrongly refuse a caption. A class is skipped to its ']' so that its content is not read
        // as atoms.
        atom.known = false;
        if (*p == L'[') {
          while (*p && *p != L']') p += (*p == L'\\' && p[1]) ? 2 : 1;
        } else if (*p == L'\\' && p[1]) {
          ++p;
        }
        // Steps over the closing ']', the escaped character or the single character itself; the
        // test keeps an unfinished pattern from running past its end.
        if (*p) ++p;
      } else {
        atom.chars.set(AsciiUpper(*p));
        ++p;
      }
      // Both marks allow zero repeats, so the next atom can begin the match too. A '+' needs at
      // least one, so it leaves the atom as it was.
      if (*p == L'*' || *p == L'?') {
        atom.nullable = true;
        ++p;
      } else if (*p == L'+') {
        ++p;
      } else if (*p == L'{') {
        atom.known = false;  // a count may be zero
        while (*p && *p != L'}') ++p;
        if (*p) ++p;
      }
      // In "^Maxtor [45]A..." the M closes the sequence, so the unknown class further on does no
      // harm and the set is just M.
      if (open) {
        seq.known = seq.known && atom.known;
        seq.chars |= atom.chars;
        open = atom.nullable;
      }
    }
    // Still open here means that no atom was required, so this alternative can match the empty
    // text.
    seq.nullable = open;
    // One alternative with an unknown start makes the whole set unknown, because a match could
    // come through it.
    all.known = all.known && seq.known;
    all.chars |= seq.chars;
    anyAlternativeNullable = anyAlternativeNullable || seq.nullable;
    // Anything but '|' here is a ')' or the end, which belongs to the caller.
    if (*p != L'|') break;
    ++p;
  }
  all.nullable = anyAlternativeNullable;
  return all;
}

// Fills in the quick checks as well as the expression. The checks may only refuse texts that the
// expression would refuse too, or lookups would change their result.
void Compile(const wchar_t* pattern, CompiledPattern* out) {
  // The comparison is exact: "^ST.*" or "^.*$" do not count and go through the expression.
  out->any = wcscmp(pattern, L".*") == 0;
  out->prefix = LiteralPrefix(pattern);
  const wchar_t* p = pattern;
  FirstSet first = FirstOf(p);
  // A pattern that can match an empty text, or was not read to its end,
  // rules nothing out by its first character.
  out->firstKnown = first.known && !first.nullable && *p == 0;
  out->first = first.chars;
  // The regex constructor throws on a pattern it cannot read. Catching that here costs the table
  // one row instead of failing the construction of all of it.
  try {
    out->re.assign(pattern, std::regex_constants::ECMAScript | std::regex_constants::icase);
    out->valid = true;
  } catch (const std::regex_error&) {
    out->valid = false;
  }
}

// Only an ASCII letter that differs rules a caption out here; anything else
// is left to the expression, whose case folding decides.
bool CannotStartWith(const std::wstring& text, const std::wstring& prefix) {
  for (size_t i = 0; i < prefix.size(); ++i) {
    // A text shorter than the prefix cannot match: "ST3" is refused for a pattern that starts with
    // "ST31".
    if (i >= text.size()) return true;
    wchar_t c = text[i];
    // Returning false means "not ruled out", not "matches"; the expression still has to be run.
    if (c >= 0x80) return false;
    if (AsciiUpper(c) != prefix[i]) return true;
  }
  return false;
}

// Goes from the cheapest test to the dearest, so that the expression runs only for texts that the
// first character and the prefix leave open.
bool MatchesWhole(const CompiledPattern& pattern, const std::wstring& text) {
  if (!pattern.valid) return false;
  // "." takes every character but the line ends (and, to be sure, NUL).
  if (pattern.any && text.find_first_of(L"\r\n\u2028\u2029") == std::wstring::npos &&
      text.find(L'\0') == std::wstring::npos)
    return true;
  // An empty text has no first character to test and falls through to the checks below. The test
  // for ASCII comes before the lookup because the bitset has just 128 places.
  if (pattern.firstKnown && !text.empty() && text[0] < 0x80 && !pattern.first.test(AsciiUpper(text[0]))) return false;
  if (CannotStartWith(text, pattern.prefix)) return false;
  // The expression must cover the entire text, even if the pattern has no closing '$'. A row meant
  // to take longer captions therefore needs its own ".*", as "^ST.*" has.
  return std::regex_match(text, pattern.re);
}

// Holds the compiled patterns side by side with DiskModelTable: index i means the same row in
// `model`, in `firmware` and in the table. The index lists hold such row numbers.
struct CompiledTable {
  CompiledPattern model[kDiskModelRowCount];
  CompiledPattern firmware[kDiskModelRowCount];
  // In table order, the rows a caption starting with that ASCII character
  // (upper case) can take; every row for any other caption.
  std::vector<uint16_t> byFirst[128];
  std::vector<uint16_t> every;
  CompiledTable() {
    // Rows are added in rising order, so each candidate list keeps the table's order. The search
    // returns its first hit, so a different order would let general rows win over specific ones.
    for (int i = 0; i < kDiskModelRowCount; ++i) {
      Compile(DiskModelTable[i].model, &model[i]);
      Compile(DiskModelTable[i].firmware, &firmware[i]);
      every.push_back(uint16_t(i));
      // Lists are filled only for characters that are their own upper case; those of 'a' to 'z'
      // stay empty because Candidates folds first. A row with an unknown start, such as the final
      // ".*", goes into every filled list.
      for (int c = 0; c < 128; ++c)
        if (AsciiUpper(wchar_t(c)) == c && (!model[i].firstKnown || model[i].first.test(c)))
          byFirst[c].push_back(uint16_t(i));
    }
  }
  const std::vector<uint16_t>& Candidates(const std::wstring& caption) const {
    // An empty caption has no character to index by, and one from 0x80 up would lie outside the
    // array, so both get the full list.
    if (caption.empty() || caption[0] >= 0x80) return every;
    // A caption starting with "st" uses the list for S, in line with the expressions ignoring
    // case.
    return byFirst[AsciiUpper(caption[0])];
  }
};

// Compiling every row costs far more than a lookup: done once per process,
// on first use (the static's initialisation is locked).
const CompiledTable& Table() {
  static const CompiledTable table;
  return table;
}

// The set is fixed to the six ASCII blanks; a no-break space or a NUL is not trimmed.
bool IsTrailingSpace(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

void TrimRight(std::wstring& text) {
  while (!text.empty() && IsTrailingSpace(text.back())) text.pop_back();
}

// Words are stored low byte first: word 217 is made of bytes 434 and 435. The caller must make
// sure the buffer reaches that far.
uint16_t Word(const uint8_t* bytes, size_t index) {
  return static_cast<uint16_t>(bytes[index * 2] | (bytes[index * 2 + 1] << 8));
}

const wchar_t kHexDigits[] = L"0123456789abcdef";

}  // namespace

// Returns the zero-based table index of the first row whose model and firmware patterns both
// match.
int FindDiskModelRow(const std::wstring& caption, const std::wstring& firmware) {
  const CompiledTable& table = Table();
  for (uint16_t i : table.Candidates(caption)) {
    if (MatchesWhole(table.model[i], caption) && MatchesWhole(table.firmware[i], firmware)) return i;
  }
  // The last row takes any pair of texts without line breaks or NUL, so this is reached only by
  // unusual input.
  return -1;
}

// The firmware can change the answer for the same model: "FUJITSU MHV2080BH" with firmware
// "892C00" gives class 1, with any other ordinary firmware class 4. A pair that no row takes
// counts as class 1, whose raw value is already in hours.
int32_t LookupDiskUnitClass(const std::wstring& caption, const std::wstring& firmware) {
  int row = FindDiskModelRow(caption, firmware);
  return row < 0 ? 1 : DiskModelTable[row].unitClass;
}

// Class 2 counts minutes, 3 half minutes and 4 seconds; any other class is taken as hours. A raw
// value of 7200 becomes 120, 60, 2 or 7200 hours. Division drops the rest, so 119 half minutes
// give 0.
uint32_t ConvertPowerOnToHours(uint32_t raw, int32_t unitClass) {
  switch (unitClass) {
    case 2:
      return raw / 60;
    case 3:
      return raw / 120;
    case 4:
      return raw / 60 / 60;
    default:
      return raw;
  }
}

// Reads the table of 12-byte entries that starts after the two leading bytes of the sector. The
// sector must hold kSmartEntryCount entries, and `out` needs room for as many records, since all
// slots may be in use. Returns the number of records written, or 0 for a null pointer.
size_t ParseSmartDataSector(const uint8_t* sector, SmartAttribute* out) {
  if (!sector || !out) return 0;
  size_t count = 0;
  const uint8_t* entry = sector + 2;
  for (int i = 0; i < kSmartEntryCount; ++i, entry += 12) {
    // Id 0 marks an unused slot. Used ones are packed together in `out`, so a record's index need
    // not be its slot number.
    if (entry[0] == 0) continue;
    SmartAttribute& a = out[count++];
    a.id = entry[0];
    a.flags = entry[1];
    a.current = entry[3];
    a.worst = entry[4];
    // The lowest four raw bytes, low byte first: 10 27 00 00 in hex gives 0x2710, which is 10000.
    // The casts keep a high top byte from being shifted into the sign bit of an int.
    a.raw = uint32_t(entry[5]) | (uint32_t(entry[6]) << 8) | (uint32_t(entry[7]) << 16) | (uint32_t(entry[8]) << 24);
    // This sector does not carry thresholds, so the value stays 0 unless ApplySmartThresholds
    // finds an entry with the same id.
    a.threshold = 0;
  }
  return count;
}

// `count` is the number that ParseSmartDataSector returned for these records. Entries are paired
// by id and not by position, since the records were packed. Ids without a record are passed over.
void ApplySmartThresholds(const uint8_t* sector, SmartAttribute* attributes, size_t count) {
  if (!sector || !attributes) return;
  const uint8_t* entry = sector + 2;
  for (int i = 0; i < kSmartEntryCount; ++i, entry += 12) {
    if (entry[0] == 0) continue;
    // Counts down with the decrement inside the test, so that a count of 0 ends at once and the
    // unsigned index never goes below zero. If an id occurs twice, the later record gets the
    // threshold.
    for (size_t j = count; j-- > 0;) {
      if (attributes[j].id == entry[0]) {
        attributes[j].threshold = entry[1];
        break;
      }
    }
  }
}

// The firmware revision takes words 23 to 26, which is bytes 46 to 53, so the buffer needs at
// least 54 bytes. Stored bytes '1', 'R', '0', '0' read as "R100". Null gives an empty text.
std::wstring FirmwareFromIdentify(const uint8_t* identify) {
  std::wstring text;
  if (!identify) return text;
  for (size_t w = 23; w <= 26; ++w) {
    // ATA strings hold the first character of each pair in the high byte.
    uint8_t pair[2] = {identify[w * 2 + 1], identify[w * 2]};
    for (uint8_t c : pair) {
      // A NUL ends the text early, and what came before it is trimmed in the same way as a
      // full-length one.
      if (c == 0) {
        TrimRight(text);
        return text;
      }
      text += static_cast<wchar_t>(c);
    }
  }
  TrimRight(text);
  return text;
}

// Byte 54 belongs to word 27, where the model text begins. A zero there, as in a buffer that was
// never filled, counts as no model.
bool IdentifyHasModel(const uint8_t* identify512) { return identify512 && identify512[54] != 0; }

// In ATA identify data this word is 0 when no rate is reported and 1 for a drive without spinning
// parts, so small values are not speeds. A null buffer also gives 0 and cannot be told from "not
// reported".
uint32_t RotationRateFromIdentify(const uint8_t* identify512) { return identify512 ? Word(identify512, 217) : 0; }

// Chooses by Windows version: 6 and later, 5.2, and 5.1 from service pack 2 on give 1; anything
// before 5 gives 0; the rest of version 5 gives 2.
int SelectIdentifyMethodFor(uint32_t major, uint32_t minor, const wchar_t* servicePack) {
  if (major >= 6) return 1;
  if (major < 5) return 0;
  if (minor == 2) return 1;
  if (minor == 1) {
    std::wstring sp = servicePack ? servicePack : L"";
    const std::wstring prefix = L"Service Pack ";
    size_t at = sp.find(prefix);
    // Leaves just the number: "Service Pack 3" becomes "3" and selects 1. A null or empty text has
    // no digits and ends at 2, as service pack 1 does.
    if (at != std::wstring::npos) sp.erase(at, prefix.size());
    long number = 0;
    size_t i = 0;
    while (i < sp.size() && sp[i] == L' ') ++i;
    bool digits = false;
    // Stopping once the number reaches 1000 caps it at 9999, so a long run of digits cannot
    // overflow.
    for (; i < sp.size() && sp[i] >= L'0' && sp[i] <= L'9' && number < 1000; ++i) {
      number = number * 10 + (sp[i] - L'0');
      digits = true;
    }
    if (digits && number >= 2) return 1;
  }
  return 2;
}

// Cuts at the first '(' and trims the blank before it: "DirectX 12 (x)" becomes "DirectX 12".
// Without a '(' find returns npos, and substr then keeps the whole text.
std::wstring TrimDirectXVersion(const std::wstring& text) {
  std::wstring out = text.substr(0, text.find(L'('));
  TrimRight(out);
  return out;
}

std::string EncodeUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = static_cast<uint32_t>(text[i]);
    // A high surrogate is joined with the next unit only if that is a low one; the bounds check
    // covers a text that ends in half a pair.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
      uint32_t low = static_cast<uint32_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The
        // extra step of `i` keeps the low half from being encoded again on its own.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    // A surrogate left alone has no UTF-8 form, so it becomes the replacement character; the
    // output is thus valid UTF-8 for any input.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Works on the UTF-8 bytes, so one character can turn into several escapes: a blank becomes %20
// and U+00E9 becomes %C3%A9. A '%' is escaped as well, so encoding a text twice changes it.
std::wstring PercentEncodeUtf8(const std::wstring& text) {
  std::string bytes = EncodeUtf8(text);
  std::wstring out;
  out.reserve(bytes.size() * 3);
  // The bytes are taken as unsigned; a signed char from 0x80 up would give a negative index in the
  // digit lookup.
  for (unsigned char b : bytes) {
    // These are the characters a URL may carry unescaped in any part. The ranges are written out
    // so that the locale plays no role.
    bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
                 b == '_' || b == '~';
    if (plain) {
      out += static_cast<wchar_t>(b);
    } else {
      out += L'%';
      out += L"0123456789ABCDEF"[b >> 4];
      out += L"0123456789ABCDEF"[b & 15];
    }
  }
  return out;
}

// Gives 32 lower-case hex digits. The text is hashed as UTF-8, so the result does not depend on
// the size of wchar_t.
std::wstring Md5HexOfUtf8(const std::wstring& text) {
  std::string bytes = EncodeUtf8(text);
  Md5Context ctx;
  Md5Init(&ctx);
  Md5Update(&ctx, bytes.data(), bytes.size());
  uint8_t digest[16];
  Md5Final(&ctx, digest);
  std::wstring out;
  for (uint8_t b : digest) {
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 15];
  }
  return out;
}

// Joins the parts without separators, in a fixed order, and hashes them. With maker "A", model
// "B1", stime 5 and key "k", the SSD mode hashes "AB15k" and any other mode "B15k". A change of
// order or of number format would change every signature.
std::wstring CatalogueSign(const std::wstring& mode, const std::wstring& maker, const std::wstring& model,
                           int64_t stime, const std::wstring& key) {
  std::wstring input;
  if (mode == kCatalogueSsdMode) input = maker;
  input += model;
  input += std::to_wstring(stime);
  input += key;
  return Md5HexOfUtf8(input);
}

// Puts the values in as they are given: a brand or model with a blank, '&' or non-ASCII letter
// must be percent-encoded beforehand. `stime` has to be the value that went into `sign`, or the
// two no longer belong together.
std::wstring CatalogueQueryUrl(const std::wstring& base, const std::wstring& mode, const std::wstring& brand,
                               const std::wstring& model, int64_t stime, const std::wstring& sign) {
  return base + L"/apissd/" + mode + L"/?brand=" + brand + L"&model=" + model + L"&stime=" + std::to_wstring(stime) +
         L"&sign=" + sign;
}

// Changes A to Z only, so other letters in a reply keep their form and the length stays the same.
std::wstring LowerCaseText(const std::wstring& text) {
  std::wstring out = text;
  for (wchar_t& c : out) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
  }
  return out;
}

// Searches the lower-cased text for fixed pieces instead of parsing JSON. The order of the fields
// does not matter, but their spelling does: a blank after a colon would keep a piece from being
// found.
CatalogueReplyKind ParseCatalogueReply(const std::wstring& reply, int32_t* id) {
  std::wstring text = LowerCaseText(reply);
  auto has = [&text](const wchar_t* s) { return text.find(s) != std::wstring::npos; };
  if (has(L"\"result\":\"succ\"") && has(L"\"errmsg\":0")) {
    const std::wstring marker = L"\"ssd_id\":\"";
    size_t at = text.find(marker);
    if (at == std::wstring::npos) return kCatalogueNoResult;
    size_t i = at + marker.size();
    // The id must begin with a digit right after its opening quote; an empty id therefore counts
    // as no result, even in a reply that reports success.
    if (i >= text.size() || text[i] < L'0' || text[i] > L'9') return kCatalogueNoResult;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
      value = value * 10 + (text[i] - L'0');
      // Tested after each digit, so the 64-bit value stays far below its own limit however long
      // the run is; 2147483647 is the largest id accepted.
      if (value > INT32_MAX) return kCatalogueNoResult;
    }
    // `id` is written only together with kCatalogueId. For the other results the caller's variable
    // keeps its old value, and a null pointer is allowed.
    if (id) *id = static_cast<int32_t>(value);
    return kCatalogueId;
  }
  // "Not found" needs all three signs of a proper refusal. An empty, cut-off or unexpected reply
  // falls through to kCatalogueNoResult, so the caller can tell a missing disk from a failed
  // query.
  if ((has(L"\"errno\":[]") || has(L"\"errno\":null")) && has(L"\"errmsg\":1") && has(L"\"result\":\"fail\""))
    return kCatalogueNotFound;
  return kCatalogueNoResult;
}
