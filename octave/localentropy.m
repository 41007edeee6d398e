% LOCALENTROPY  Local Shannon entropy of each plane of an image (chaosmix).
%
%   [H, VERDICT] = localentropy(I)
%   [H, VERDICT] = localentropy(I, BLOCKS, BLOCKPIXELS, SEED)
%
%   I            a real double image, gray M x N or M x N x P; elements are read like
%                the cipher functions read theirs (truncated, low 8 bits kept).
%   BLOCKS       how many blocks to draw (default 30); when the plane holds fewer whole
%                blocks, all of them are used.
%   BLOCKPIXELS  the pixels of a square block (default 1936 = 44 x 44); a square number.
%   SEED         chooses the blocks (default 1): the same seed, the same blocks, on
%                every machine. Every plane uses the same blocks.
%   H            1 x P: the mean entropy of the blocks, in bits (NaN when no block fits).
%   VERDICT      a struct, at alpha = [0.05 0.01 0.001]:
%                  blocks, blockPixels  the blocks used and their size
%                  alpha                the levels
%                  interval             3 x 2: [low high] per level, the acceptance
%                                       interval of the mean of BLOCKS blocks of uniform
%                                       octets (mean -+ z * sigma / sqrt(BLOCKS))
%                  pass                 P x 3 logical: whether each H lies inside
%                  expected             the mean entropy of one uniform block
%                  tabulatedInterval    3 x 2: the interval tabulated in the literature
%                                       (sigma / BLOCKS: accepts only about 27 % of random
%                                       images at 30 blocks); shown, never a verdict
%                  insideTabulated      P x 3 logical
%
%   With the defaults and the same seed, H is the row "Local entropy" of
%   `chaosmix analyze --seed SEED`.
%
%   Example:
%     I = double(imread('camera.png'));
%     key = [12 250 7 99 0 31 128 64 200 5 17 240 33 1 77 160];
%     [h, verdict] = localentropy(foldmix(I, 3, key), 30, 44 * 44, 1);
%     verdict.interval(1, :)
%
%   See also IMENTROPY, NPCRUACI, ADJCORR, CIPHERANALYSIS.

% SPDX-License-Identifier: BSD-3-Clause

%!test  # a ramp: every block of 16 x 16 holds 256 distinct octets
%! I = mod ((0:63)', 16) + 16 * mod (0:63, 16);
%! [h, v] = localentropy (I, 10, 256, 3);
%! assert (h, 8);
%! assert ([v.blocks v.blockPixels], [10 256]);
%! [h, v] = localentropy (cat (3, I, zeros (64)), 100, 256);  % all 16 blocks
%! assert (h, [8 0]);
%! assert (v.blocks, 16);

%!test  # the intervals of 30 blocks of 44 x 44 (as the tool prints them); the seed chooses
%! I = double (imread ('camera.png'));
%! [h, v] = localentropy (foldmix (I, 3, 1:16));
%! assert (v.interval(1, :), [7.899358 7.905580], 5e-7);
%! assert (v.tabulatedInterval(1, :), [7.901901305 7.903037329], 1e-9);
%! assert (localentropy (foldmix (I, 3, 1:16), 30, 1936, 1), h);
%! assert (localentropy (foldmix (I, 3, 1:16), 30, 1936, 2) != h);

%!test  # no whole block
%! [h, v] = localentropy (ones (43, 600));
%! assert (isnan (h) && v.blocks == 0 && ! any (v.pass));

%!error <At least one input argument is required\.> localentropy ()
%!error <Too many output arguments\.> [a, b, c] = localentropy (1)
%!error <Elements in matrix should be of double type\.> localentropy (int16 (1))
%!error <Sparse arguments are not supported> localentropy (sparse (1))
%!error <The image has no elements\.> localentropy (zeros (0, 3))
%!error <The block count should be a whole number of at least 1\.> localentropy (1, 0)
%!error <The block count should be a whole number> localentropy (1, 2.5)
%!error <The pixels per block should be a square number> localentropy (1, 30, 1935)
%!error <The seed should be a whole number> localentropy (1, 30, 1936, -1)
%!error <At most four input arguments are accepted\.> localentropy (1, 30, 1936, 1, 1)
