% NPCRUACI  NPCR and UACI of two images, with their critical values (chaosmix).
%
%   [NPCR, UACI, VERDICT] = npcruaci(C1, C2)
%
%   C1, C2   real double images of the same size: gray M x N or M x N x P (each plane
%            is measured on its own). Elements are read like the cipher functions
%            read theirs: truncated toward zero, low 8 bits kept (300 -> 44, -1 -> 255,
%            NaN -> 0); complex arrays give their real part.
%   NPCR     1 x P: the percentage of pixels that differ.
%   UACI     1 x P: the mean absolute difference, in percent of 255.
%   VERDICT  a struct with the randomness tests of two independent uniform images of
%            this size, at the significance levels alpha = [0.05 0.01 0.001]:
%              alpha         the levels
%              npcrCritical  1 x 3: N*, NPCR passes above it
%              uaciCritical  3 x 2: [low high] per level, UACI passes inside it
%              npcrPass      P x 3 logical: whether each plane passes at each level
%              uaciPass      P x 3 logical
%              uaciApplicable 1 x 3 logical: false where the interval would reach
%                            outside 0..100 % (5 pixels or fewer at 0.001): the
%                            test means nothing there, uaciCritical is NaN and
%                            uaciPass false
%              npcrExpected  99.609375, uaciExpected 33.4635...: the ideal values
%
%   The critical values are computed from their closed forms, as `chaosmix compare`
%   and `chaosmix analyze` compute them.
%
%   Example (plaintext sensitivity: one pixel changed by one):
%     I = double(imread('camera.png'));
%     key = [12 250 7 99 0 31 128 64 200 5 17 240 33 1 77 160];
%     J = I;  J(360, 55) = J(360, 55) + 1;
%     [npcr, uaci, verdict] = npcruaci(foldmix(I, 3, key), foldmix(J, 3, key));
%     verdict.npcrPass(1)
%
%   See also IMENTROPY, LOCALENTROPY, ADJCORR, CIPHERANALYSIS, FOLDMIX.

% SPDX-License-Identifier: BSD-3-Clause

%!test  # known pairs: equal images, every pixel differing by 255, half the pixels by one
%! [npcr, uaci] = npcruaci (zeros (4, 4), zeros (4, 4));
%! assert ([npcr uaci], [0 0]);
%! [npcr, uaci] = npcruaci (zeros (4, 4, 3), 255 * ones (4, 4, 3));
%! assert ([npcr; uaci], [100 100 100; 100 100 100]);
%! [npcr, uaci] = npcruaci ([1 2; 3 4], [1 2; 4 5] + 256);
%! assert ([npcr uaci], [50 50 / 255]);

%!test  # the critical values of 512 x 512 images at 0.05 (as the tool prints them)
%! [~, ~, v] = npcruaci (zeros (512), zeros (512));
%! assert (v.alpha, [0.05 0.01 0.001]);
%! assert (v.npcrCritical(1), 99.5893, 5e-5);
%! assert (v.uaciCritical(1, :), [33.3730 33.5541], 5e-5);
%! assert (v.npcrPass, false (1, 3));
%! assert (v.npcrExpected, 100 * 255 / 256);

%!test  # on 1 pixel the UACI interval reaches below 0 % at every level; on 2 at 0.01 and 0.001
%! [~, ~, v] = npcruaci (7, 8);
%! assert (v.uaciApplicable, false (1, 3));
%! assert (all (isnan (v.uaciCritical(:))));
%! assert (v.uaciPass, false (1, 3));
%! [~, ~, v] = npcruaci ([0 0], [1 1]);
%! assert (v.uaciApplicable, [true false false]);
%! assert (v.uaciCritical(1, 1) > 0 && all (isnan (v.uaciCritical(2:3, 1))));
%! [~, ~, v] = npcruaci (zeros (3), zeros (3));
%! assert (v.uaciApplicable, true (1, 3));

%!test  # two ciphertexts of independent keys pass
%! I = double (imread ('camera.png'));
%! [~, ~, v] = npcruaci (foldmix (I, 3, 1:16), foldmix (I, 3, 16:-1:1));
%! assert (v.npcrPass(1) && v.uaciPass(1));

%!error <At least two input arguments are required\.> npcruaci (1)
%!error <Too many output arguments\.> [a, b, c, d] = npcruaci (1, 2)
%!error <Elements in matrix should be of double type\.> npcruaci (uint8 (1), 2)
%!error <Elements in second matrix should be of double type\.> npcruaci (1, single (2))
%!error <Sparse arguments are not supported> npcruaci (sparse (1), 2)
%!error <The image has no elements\.> npcruaci (zeros (0, 3), zeros (0, 3))
%!error <The two images should have the same size\.> npcruaci (ones (2, 3), ones (3, 2))
