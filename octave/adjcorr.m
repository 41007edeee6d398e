% ADJCORR  Correlation of adjacent pixels of each plane of an image (chaosmix).
%
%   [R, VERDICT] = adjcorr(I)
%   [R, VERDICT] = adjcorr(I, DIRECTION, PAIRS, SEED)
%
%   I          a real double image, gray M x N or M x N x P; elements are read like the
%              cipher functions read theirs (truncated, low 8 bits kept).
%   DIRECTION  'horizontal' (default: pixel (r, c) and (r, c + 1)), 'vertical'
%              ((r, c) and (r + 1, c)) or 'diagonal' ((r, c) and (r + 1, c + 1)).
%   PAIRS      0 (default): every adjacent pair; otherwise that many distinct pairs
%              drawn at random, as often done by hand (for instance 3000); all pairs
%              when the image holds no more.
%   SEED       chooses the pairs (default 1): the same seed, the same pairs, on every
%              machine. Every plane uses the same pairs.
%   R          1 x P: Pearson's correlation coefficient (NaN when a side is constant).
%   VERDICT    a struct with the test of independent pixels, at alpha = [0.05 0.01 0.001]:
%                pairs     the pairs used
%                alpha     the levels
%                critical  1 x 3: |R| passes below it
%                pass      P x 3 logical
%
%   Over all pairs, R is the row "Correlation ..." of `chaosmix analyze`.
%
%   Example:
%     I = double(imread('camera.png'));
%     key = [12 250 7 99 0 31 128 64 200 5 17 240 33 1 77 160];
%     r = adjcorr(I, 'vertical')
%     [r, verdict] = adjcorr(foldmix(I, 3, key), 'vertical', 3000, 1);
%     verdict.critical(1)
%
%   See also NPCRUACI, IMENTROPY, LOCALENTROPY, CIPHERANALYSIS.

% SPDX-License-Identifier: BSD-3-Clause

%!test  # a checkerboard: opposite neighbours across and down, equal ones diagonally
%! I = 255 * mod ((1:6)' + (1:5), 2);
%! assert (adjcorr (I), -1, eps);
%! assert (adjcorr (I, 'vertical'), -1, eps);
%! assert (adjcorr (I, 'diagonal'), 1, eps);
%! [~, v] = adjcorr (I, 'diagonal');
%! assert (v.pairs, 5 * 4);

%!test  # the plain camera image (as the tool prints it); a seeded choice of pairs
%! I = double (imread ('camera.png'));
%! r = [adjcorr(I), adjcorr(I, 'vertical'), adjcorr(I, 'diagonal')];
%! assert (r, [0.9781 0.9853 0.9712], 5e-5);
%! [r, v] = adjcorr (I, 'horizontal', 3000, 7);
%! assert (v.pairs, 3000);
%! assert (adjcorr (I, 'horizontal', 3000, 7), r);
%! assert (adjcorr (I, 'horizontal', 3000, 8) != r);
%! assert (v.critical(1), 1.959963984540054 / sqrt (3000), 1e-12);
%! assert (adjcorr (I, 'horizontal', 10 ^ 9), adjcorr (I));

%!test  # per plane, and a constant side
%! r = adjcorr (cat (3, magic (6), ones (6)));
%! assert (size (r), [1 2]);
%! assert (isnan (r(2)));

%!error <At least one input argument is required\.> adjcorr ()
%!error <Too many output arguments\.> [a, b, c] = adjcorr (1)
%!error <Elements in matrix should be of double type\.> adjcorr (true (3))
%!error <Sparse arguments are not supported> adjcorr (sparse (1))
%!error <The image has no elements\.> adjcorr ([])
%!error <The direction should be 'horizontal', 'vertical' or 'diagonal'\.> adjcorr (1, 'up')
%!error <The direction should be> adjcorr (1, 1)
%!error <The pair count should be a whole number> adjcorr (1, 'vertical', -3)
%!error <The seed should be a whole number> adjcorr (1, 'vertical', 3, 0.5)
%!error <At most four input arguments are accepted\.> adjcorr (1, 'vertical', 3, 1, 1)
