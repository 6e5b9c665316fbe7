#pragma once
// Points by filled ellipses of some 10^5 to 2.3 x 10^8 pixels across under pens of 33 to 400
// pixels, whose offsets all have 65,536 spokes at the same angles: just inside the outline and
// deep inside, where the spokes' lines of every offset pass within a pixel or so of each other,
// and outside, where the outermost offsets' vertices are the nearest or, 45,001 pixels and more
// out, a spoke the point lies across is, or a spoke's far end (1000000) where those it lies
// across are farther. Then points outside ellipses of 10^3 to 4 x 10^4 pixels across (the
// shorter way), whose offsets differ in count, under pens of 2 to 400 pixels: some 10^4 pixels
// out, and past the ends of long narrow ones; and points near the centres of flat ones, whose
// spokes nearest the point's direction pass within a few pixels of it at every offset, and near
// the centre of a round one, which many spokes pass within a pixel. Last, narrow ellipses under
// pens wider than they are, whose inner offsets have two spokes along the axis and whose others
// differ in count many times over: points on them, by their centres, beside their middles
// between the spokes nearest them, and past their ends. Then points some 50,000 to 135,000
// pixels outside circles of 10^6 to 10^7 pixels across under pens of 0 to 400 pixels, where the
// spokes facing the point end short of it (1000000) and the nearest is the first of those it lies
// across, some hundreds of thousands of pixels away; and points just outside the pen's band of
// ellipses whose offsets differ in count, nearest the outermost offset alone. The tests measure
// them against every spoke, within the work of each case, the benchmark times them against an
// ordinary call.
#include <cstdint>

namespace rv::reference {

struct HugeFilledEllipse {
  const char* what;
  int32_t x, y, left, top, right, bottom, pen;
  int64_t work = 600;  // the most a call may take
};

inline constexpr HugeFilledEllipse kHugeFilledEllipses[] = {
    {"inside a circle 2.6e7 across, 10^6 from its outline", -281777816, -444162428, -295895655, -469031360,
     -269921517, -443057238, 129},
    {"550,000 outside a circle 3.6e6 across", 399536316, -407514421, 397344964, -411139600, 400930590,
     -407553974, 400},
    {"outside a 3.1e6 x 1.9e6 ellipse, across the spokes facing it", 287440169, -51368671, 284274407,
     -52035736, 287337401, -50130508, 400},
    {"36,000 outside a 103,000 x 81,000 ellipse", -180601706, 285303546, -180619530, 285333617, -180516204,
     285414965, 33},
    {"outside a circle of 555,000 across", 330665573, -43239889, 329942756, -43504007, 330497054, -42949709,
     129},
    {"just inside the outline of a circle 400,000 across", 165392240, 438683264, 165034567, 438603141,
     165432837, 439001407, 129},
    {"deep inside a 1.1e7 x 1.0e7 ellipse", 240511442, 215693567, 231024377, 211409966, 242421863, 221877146,
     129},
    {"just inside the outline of a circle 2e6 across", -455019297, -43917975, -456710232, -44205110,
     -454723636, -42218510, 400},
    {"beside a 5.4e6 x 2.3e8 ellipse, the spokes it lies across 10^6 pixels away and more", 296165751,
     47210940, 289120382, 3649717, 294510806, 236412133, 33},
    {"22,000 outside a 31,202 x 16,358 ellipse", 884595, 435014103, 849818, 434987971, 881020, 435004329, 33,
     300},
    {"11,000 outside a nearly round ellipse 12,880 across", -351538248, 400221572, -351557890, 400203563,
     -351545010, 400216397, 64, 300},
    {"9,900 outside a 10,556 x 9,086 ellipse", -12964251, 97383629, -12957138, 97370778, -12946582, 97379864,
     33, 300},
    {"25,000 outside a 43,492 x 28,694 ellipse", -111857831, 453745195, -111919791, 453710811, -111876299,
     453739505, 2, 300},
    {"72,000 past the end of a 147,460 x 1,862 ellipse", 154414956, -343104882, 154194904, -343105224,
     154342364, -343103362, 400, 1000},
    {"531,000 past the end of a 10,808 x 710,726 ellipse, the spokes it lies across 886,795 away", -148195562,
     -132241054, -148199530, -131709622, -148188722, -130998896, 64, 1000},
    {"410 from the centre of a 7.3e8 x 4,938 ellipse, 2 from its spokes", 155176050, 411634424, -207934595,
     411631545, 518286691, 411636483, 400, 800},
    {"12 from the centre of a 1.1e9 x 19,348 ellipse, 3 from its spokes", -491314259, -19863447, -1055624699,
     -19873133, 72996187, -19853785, 129, 800},
    {"1,100 from the centre of a 2,472 x 3.0e8 ellipse, 582 from its spokes", 223144740, 342886898, 223144433,
     194402962, 223146905, 491369670, 400, 500},
    {"6,300 from the centre of a 21,028 x 18,486 ellipse, on a spoke", 308929320, -89851131, 308923130,
     -89855775, 308944158, -89837289, 129, 20},
    {"in the pen's band 88 from the centre of a 2.7e7 x 242 ellipse", 436925119, 90323742, 423379804,
     90323501, 450470610, 90323743, 129, 500},
    {"on a 16,152 x 2 ellipse, 5,217 from its centre", 490861566, 309885581, 490858707, 309885581, 490874859,
     309885583, 400, 300},
    {"on a 17,424 x 2 ellipse, 622 from its centre", 69597536, 23985162, 69589446, 23985162, 69606870,
     23985164, 400, 60},
    {"35 off the axis of a 132,736 x 2 ellipse, 310 from its centre", 364760693, -79194388, 364694635,
     -79194354, 364827371, -79194352, 400, 180},
    {"4 from the centre of a 2 x 29,348 ellipse", 70984358, -394474293, 70984353, -394488965, 70984355,
     -394459617, 129, 300},
    {"2 from the centre of a 2 x 51,868 ellipse", -440831834, 442760106, -440831833, 442734171, -440831831,
     442786039, 400, 320},
    {"14 beside a 4 x 4,882,322 ellipse, 1,896 from its centre", 463390125, 6223573, 463390137, 3780516,
     463390141, 8662838, 400, 300},
    {"138 beside the middle of a 144 x 2.6e6 ellipse, just outside the pen's band", -193174144, 427160270,
     -193174354, 425850822, -193174210, 428466744, 400, 450},
    {"24,571 beside the middle of a 1,286 x 1.7e8 ellipse, between the spokes nearest it", 482897267,
     339303639, 482872053, 255194107, 482873339, 423429249, 129, 500},
    {"16,711 beside the middle of a 2.0e8 x 570 ellipse, between the spokes nearest it", -291018146,
     167269713, -393365498, 167252717, -188727194, 167253287, 129, 250},
    {"2,715 off the end of a 1.5e7 x 14 ellipse", 79558736, 466983426, 79558670, 466980704, 94413330,
     466980718, 129, 800},
    {"66,000 past the end of a 2 x 27,058 ellipse, its spokes' far ends answering 1000000", -418301998,
     270413583, -418291907, 270465742, -418291905, 270492800, 129, 400},
    {"beside the end of a 70,880 x 24 ellipse, 52,793 off its axis: every spoke answers 1000000", 393459400,
     -423735977, 393495850, -423788782, 393566730, -423788758, 400, 650},
    {"111,556 outside a circle 5.7e6 across, the spokes it lies across 805,795 away", 30035761, 220717961,
     29390452, 219842625, 35099406, 225551579, 33, 150},
    {"59,861 outside a circle 3.5e6 across, the spokes it lies across 462,988 away", 440408332, -72791408,
     440341683, -73884812, 443861861, -70364634, 0, 150},
    {"134,400 outside a circle 2.8e6 across, the spokes it lies across 628,074 away", 116217381, 401888847,
     113484853, 399730094, 116283983, 402529224, 3, 150},
    {"51,100 outside a circle 2.2e6 across, the spokes it lies across 340,377 away", 402413785, -87031404,
     401359106, -89296903, 403574714, -87081295, 33, 150},
    {"65,000 outside a 1,375,736 x 1,375,720 ellipse, the spokes it lies across 306,402 away", 105699502,
     -490537923, 105245642, -490510046, 106621378, -489134326, 33, 150},
    {"67,000 outside a circle 8.2e6 across, the spokes it lies across 747,031 away", 347875343, 231283415,
     346125836, 230620436, 354343338, 238837946, 0, 150},
    {"75,600 outside a circle 7.3e6 across, the spokes it lies across 744,466 away", 162468090, 233589291,
     157241529, 233303912, 164503709, 240566082, 400, 150},
    {"295 outside a 6,174 x 6,178 ellipse, 231 from its outermost offset's vertices", -396805121, 470958538,
     -396805535, 470957522, -396799361, 470963700, 129, 220},
    {"48 outside the pen's band of a 1,009,372 x 9,572 ellipse, near its middle", 325647397, 425462152,
     325113497, 425452478, 326122869, 425462050, 129, 100},
};

}  // namespace rv::reference
