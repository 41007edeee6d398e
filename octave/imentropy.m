% IMENTROPY  Shannon entropy of each plane of an image (chaosmix).
%
%   [H, VERDICT] = imentropy(I)
%
%   I        a real double image, gray M x N or M x N x P; elements are read like the
%            cipher functions read theirs (truncated, low 8 bits kept).
%   H        1 x P: the entropy of each plane's histogram of octets, in bits (8 at most).
%   VERDICT  a struct with the test of a uniformly random image of M x N pixels, at
%            alpha = [0.05 0.01 0.001]:
%              alpha     the levels
%              interval  3 x 2: [low high] per level (exact moments of the entropy of
%                        M x N uniform octets, normal approximation)
%              pass      P x 3 logical: whether each plane's entropy lies inside
%              expected  the mean entropy of a uniform image of this size
%              applicable false below 1280 pixels (5 expected per value): the test
%                        means nothing there, interval is NaN and pass false
%
%   The numbers are those of the rows "Global entropy" of `chaosmix analyze`.
%
%   Example:
%     I = double(imread('camera.png'));
%     key = [12 250 7 99 0 31 128 64 200 5 17 240 33 1 77 160];
%     [h, verdict] = imentropy(foldmix(I, 3, key));
%     imentropy(I) < h
%
%   See also LOCALENTROPY, NPCRUACI, ADJCORR, CIPHERANALYSIS.

% SPDX-License-Identifier: BSD-3-Clause

%!test  # known histograms
%! assert (imentropy (zeros (8)), 0);
%! assert (imentropy (reshape (0:255, 16, 16)), 8);
%! assert (imentropy (cat (3, [0 1; 0 1], [0 0; 0 1] + 512)), [1, 2 - 0.75 * log2(3)], 1e-15);

%!test  # the interval of 512 x 512 images (as the tool prints it)
%! [h, v] = imentropy (double (imread ('camera.png')));
%! assert (h, 7.231695, 5e-7);
%! assert (v.interval(1, :), [7.999176 7.999420], 5e-7);
%! assert (v.pass, false (1, 3));
%! assert (v.applicable);

%!test  # one pixel (entropy 0, an interval of (0, 0)) or 1279: not applicable; 1280: applicable
%! [~, v] = imentropy (7);
%! assert (! v.applicable && all (isnan (v.interval(:))) && ! any (v.pass));
%! [~, v] = imentropy (zeros (1, 1279));
%! assert (! v.applicable);
%! [~, v] = imentropy (zeros (1, 1280));
%! assert (v.applicable && all (isfinite (v.interval(:))));

%!error <At least one input argument is required\.> imentropy ()
%!error <Too many output arguments\.> [a, b, c] = imentropy (1)
%!error <Elements in matrix should be of double type\.> imentropy (uint8 (1))
%!error <Sparse arguments are not supported> imentropy (sparse (1))
%!error <The image has no elements\.> imentropy (zeros (3, 0))
