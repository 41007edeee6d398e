% FOLDMIX  Encrypt a gray or colour image with the fold-permutation cipher (chaosmix).
%
%   C = foldmix(I, ROUNDS, KEY)
%
%   I       a real double image: gray M x N, or colour M x N x 3 (planes beyond the
%           third are left out of the cipher and come back as zeros). Two planes are
%           refused. With four or more dimensions only the first M x N elements are
%           used, as a gray image. Each element is truncated toward zero and its low
%           8 bits are used (300 -> 44, -1 -> 255, 3.7 -> 3, NaN -> 0).
%   ROUNDS  a real double; its first element, truncated to a 32-bit integer, is the
%           round count. With 0 or fewer rounds the result is the converted image.
%   KEY     a real double array of exactly 16 elements (1x16, 16x1, 4x4, 2x8, ...),
%           read row by row; each element is reduced to an octet like the pixels.
%   C       a new double array of integers 0..255, of the image's size.
%
%   foldunmix(C, ROUNDS, KEY) always gives the image's octets back.
%
%   Example:
%     I = double(imread('astronaut.png'));
%     key = [12 250 7 99 0 31 128 64 200 5 17 240 33 1 77 160];
%     C = foldmix(I, 3, key);
%     I2 = foldunmix(C, 3, key);
%     isequal(I2, I)
%
%   See also FOLDUNMIX, CUBEMIX, CUBEUNMIX.

% SPDX-License-Identifier: BSD-3-Clause

%!function x = octets(hex, varargin)
%!  x = reshape(hex2dec(reshape(hex, 2, [])'), varargin{:});
%!endfunction

%!test  # frozen ciphertexts of an independent implementation (size, rounds, key, I, C)
%! vectors = {
%!   [1 1], 4, '000102030405060708090a0b0c0d0e0f', '0e', '4c'
%!   [1 2 3], 7, '87c6ba506ca7816f946bf5ca67ec90f7', '09cbd6ac37f6', '64bd9ae21d4b'
%!   [2 1 3], 4, 'efc9a225edc6ac5a1df21be53829f7aa', '8359488c9f38', '8359488c9f38'
%!   [7 5], 4, 'ffffffffffffffffffffffffffffffff', ...
%!   '4057085d8a93560b21a0d69a60182babd71f7de9e511262f62f804a9ccdadc698e42a9', ...
%!   '502b90dc74b471fecb1c28259d62f1c67386f7af6ed466979bebd2fef377926bf9edab'};
%! for v = vectors'
%!   [shape, rounds, key, I, C] = v{:};
%!   assert (foldmix (octets (I, shape), rounds, octets (key, 1, 16)), octets (C, shape));
%! end

%!test  # the bundled colour image: a frozen digest, and the round trip
%! state = warning ('off', 'all');  # GraphicsMagick's remark on the colour profile
%! I = double (imread ('astronaut.png'));
%! warning (state);
%! key = octets ('35bfbdde93591fc3271fc2d6b34ddd89', 1, 16);
%! C = foldmix (I, 1, key);
%! assert (hash ('sha256', char (C(:)')), ...
%!         '49e756f8c4cdaa8dba471bb652a10f03e21f05b59eeace8ff5b9da811e18090d');
%! key = [12 250 7 99 0 31 128 64 200 5 17 240 33 1 77 160];
%! assert (foldunmix (foldmix (I, 3, key), 3, key), I);

%!test  # the conversions of the help text
%! key = [12 250 7 99 0 31 128 64 200 5 17 240 33 1 77 160];
%! I = reshape (0:59, 4, 5, 3);
%! C = foldmix (I, 2, key);
%! assert (foldmix (I - 256, 2.7, reshape (key, 2, 8)' + 512), C);
%! assert (foldmix (cat (3, I, ones (4, 5)), [2 1], key'), cat (3, C, zeros (4, 5)));
%! assert (foldmix (I, -1, key), I);

%!error <At least three input arguments is required\.> foldmix (1, 2)
%!error <Too many output arguments\.> [a, b] = foldmix (1, 2, 1:16)
%!error <Elements in matrix should be of double type\.> foldmix (uint8 (1), 2, 1:16)
%!error <Elements in second matrix should be of double type\.> foldmix (1, int32 (2), 1:16)
%!error <Elements in second matrix should be of double type\.> foldmix (1, 2, uint8 (1:16))
%!error <Key should be 16 bits in length\.> foldmix (1, 2, 1:15)
%!error <Colour images should have three planes\.> foldmix (ones (2, 2, 2), 2, 1:16)
%!error <Sparse arguments are not supported> foldmix (sparse (1), 2, 1:16)
%!error <Round count should not be empty\.> foldmix (1, [], 1:16)
%!error <The image has no elements\.> foldmix (zeros (4, 4, 3, 0), 2, 1:16)
