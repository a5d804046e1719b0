| Tiles for the planes and the sprites, one hex digit a pixel (0 = transparent).
art_tiles:
| 0x60: plane B, light square (colours 1-3 of palette line 1)
	.long 0x22222222
	.long 0x21111111
	.long 0x21111111
	.long 0x21113111
	.long 0x21133311
	.long 0x21113111
	.long 0x21111111
	.long 0x21111111
| 0x61: plane B, dark square
	.long 0x22222222
	.long 0x24444444
	.long 0x24444444
	.long 0x24444444
	.long 0x24444444
	.long 0x24444444
	.long 0x24444444
	.long 0x24444444
| 0x62: plane A, red brick (palette line 2)
	.long 0x44444444
	.long 0x33343333
	.long 0x11141111
	.long 0x22242222
	.long 0x44444444
	.long 0x33333334
	.long 0x11111114
	.long 0x22222224
| 0x63: plane A, grey stone
	.long 0x55555556
	.long 0x56666667
	.long 0x56666667
	.long 0x56666667
	.long 0x56666667
	.long 0x56666667
	.long 0x56666667
	.long 0x67777777
| 0x64: red ball (palette line 3) (16 x 16: left column top, left bottom, right top, right bottom)
ball_red:
	.long 0x00000000
	.long 0x00000888
	.long 0x00088111
	.long 0x00881111
	.long 0x00813331
	.long 0x08113331
	.long 0x08113331
	.long 0x08111111
	.long 0x08111111
	.long 0x08111111
	.long 0x08111111
	.long 0x00811111
	.long 0x00881111
	.long 0x00088112
	.long 0x00000888
	.long 0x00000000
	.long 0x00000000
	.long 0x88800000
	.long 0x11188000
	.long 0x11118800
	.long 0x11111800
	.long 0x11111180
	.long 0x11111180
	.long 0x11111280
	.long 0x11112280
	.long 0x11122280
	.long 0x11222280
	.long 0x12222800
	.long 0x22228800
	.long 0x22288000
	.long 0x88800000
	.long 0x00000000
| 0x68: green ball (16 x 16: left column top, left bottom, right top, right bottom)
ball_green:
	.long 0x00000000
	.long 0x00000888
	.long 0x00088444
	.long 0x00884444
	.long 0x00843334
	.long 0x08443334
	.long 0x08443334
	.long 0x08444444
	.long 0x08444444
	.long 0x08444444
	.long 0x08444444
	.long 0x00844444
	.long 0x00884444
	.long 0x00088445
	.long 0x00000888
	.long 0x00000000
	.long 0x00000000
	.long 0x88800000
	.long 0x44488000
	.long 0x44448800
	.long 0x44444800
	.long 0x44444480
	.long 0x44444480
	.long 0x44444580
	.long 0x44445580
	.long 0x44455580
	.long 0x44555580
	.long 0x45555800
	.long 0x55558800
	.long 0x55588000
	.long 0x88800000
	.long 0x00000000
| 0x6C: the pad's arrow (16 x 16: left column top, left bottom, right top, right bottom)
cursor:
	.long 0x90000000
	.long 0x99000000
	.long 0x9A900000
	.long 0x9AA90000
	.long 0x9AAA9000
	.long 0x9AAAA900
	.long 0x9AAAAA90
	.long 0x9AAAAAA9
	.long 0x9AAAAAAA
	.long 0x9AAAAAAA
	.long 0x9AAAAA99
	.long 0x9AA9AA90
	.long 0x9A909AA9
	.long 0x99009AA9
	.long 0x900009AA
	.long 0x00000999
	.long 0x00000000
	.long 0x00000000
	.long 0x00000000
	.long 0x00000000
	.long 0x00000000
	.long 0x00000000
	.long 0x00000000
	.long 0x00000000
	.long 0x90000000
	.long 0xA9000000
	.long 0x99900000
	.long 0x00000000
	.long 0x00000000
	.long 0x00000000
	.long 0x90000000
	.long 0x90000000
art_tiles_end:

| One period of a sine wave in 256 steps, amplitude 127.
sine:
	.byte 0, 3, 6, 9, 12, 16, 19, 22, 25, 28, 31, 34, 37, 40, 43, 46
	.byte 49, 51, 54, 57, 60, 63, 65, 68, 71, 73, 76, 78, 81, 83, 85, 88
	.byte 90, 92, 94, 96, 98, 100, 102, 104, 106, 107, 109, 111, 112, 113, 115, 116
	.byte 117, 118, 120, 121, 122, 122, 123, 124, 125, 125, 126, 126, 126, 127, 127, 127
	.byte 127, 127, 127, 127, 126, 126, 126, 125, 125, 124, 123, 122, 122, 121, 120, 118
	.byte 117, 116, 115, 113, 112, 111, 109, 107, 106, 104, 102, 100, 98, 96, 94, 92
	.byte 90, 88, 85, 83, 81, 78, 76, 73, 71, 68, 65, 63, 60, 57, 54, 51
	.byte 49, 46, 43, 40, 37, 34, 31, 28, 25, 22, 19, 16, 12, 9, 6, 3
	.byte 0, -3, -6, -9, -12, -16, -19, -22, -25, -28, -31, -34, -37, -40, -43, -46
	.byte -49, -51, -54, -57, -60, -63, -65, -68, -71, -73, -76, -78, -81, -83, -85, -88
	.byte -90, -92, -94, -96, -98, -100, -102, -104, -106, -107, -109, -111, -112, -113, -115, -116
	.byte -117, -118, -120, -121, -122, -122, -123, -124, -125, -125, -126, -126, -126, -127, -127, -127
	.byte -127, -127, -127, -127, -126, -126, -126, -125, -125, -124, -123, -122, -122, -121, -120, -118
	.byte -117, -116, -115, -113, -112, -111, -109, -107, -106, -104, -102, -100, -98, -96, -94, -92
	.byte -90, -88, -85, -83, -81, -78, -76, -73, -71, -68, -65, -63, -60, -57, -54, -51
	.byte -49, -46, -43, -40, -37, -34, -31, -28, -25, -22, -19, -16, -12, -9, -6, -3
