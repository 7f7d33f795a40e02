// The k^2 part of the RF difference equations, the stored energy of the
// solved field and the drive-point function D(k^2), whose zero is the
// resonance.
#pragma once

#include <string>
#include <vector>

namespace qz {

// An error that ends the resonance search: ErrorNumber, a blank line,
// "Error" with the number and the lines in the listing, the scratch file
// closed, a started scan table ended, then the box for boxSeconds
// (MESSAGETIME when 0).
void SearchError(int number, const std::vector<std::string>& lines, const std::string& box, int boxSeconds = 0);

// Error 516: the drive-point function is not a finite number.
void NonFiniteDriveError();

// Adds DKSQ times the k^2 part (22/108 and 7/108 of the triangle areas,
// weighted by the permeability) to wt at every point off the axis, then sets
// FREQ from XK0.
void PointCoefficients();

// ERG: the integral of fmu r H^2 over the mesh (H^2 in planar problems).
// Zero is error 515.
void StoredEnergy();

// DriveNeighbourSums from the solved field at the drive point NDRI: the
// neighbours upper left and upper right, lower left and left, right and
// lower right, each pair summed.
void FormDriveNeighbourSums();

// D = (wt(0,d) A(d) - S_d) A(d) r_d / (108 ERG), S_d the three pair sums of
// DriveNeighbourSums (second, first, third); DriveFieldChange and
// DriveBeforeRadius keep the residual A(d) - S_d / wt(0,d) and D before its
// factor r_d for the scan table. On error 515 (zero energy) or
// 516 (D not a finite number) d is left unchanged.
void DrivePointFunction(double& d);

}  // namespace qz
