/*
 * Gives the connection tests fixed keys with known answers, so that key derivation and
 * configuration text can be compared exactly.
 */
#pragma once

// The key pairs of RFC 7748, section 6.1, in base64.
inline constexpr const char* kRfcAlicePrivateBase64 = "dwdtCnMYpX08FsFyUbJmRd9ML4frwJkqsXf7pR25LCo=";
inline constexpr const char* kRfcAlicePublicBase64 = "hSDwCYkwp1R0i33ctD73Wg2/Og0mOBr066SpjqqbTmo=";
inline constexpr const char* kRfcBobPrivateBase64 = "XasIfmJKikt54X+Lg4AO5m87sSkmGLb9HC+LJ/+I4Os=";
inline constexpr const char* kRfcBobPublicBase64 = "3p7bfXt9wbTTW2HC7OQ1Nz+DQ8hbeGdNrfx+FG+IK08=";
